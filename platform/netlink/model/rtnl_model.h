// SPDX-License-Identifier: MIT
// The rtnl model: one model of the namespace's network state as rtnetlink
// tells it, kept the way robust netlink caches are: subscribe to the link,
// address, route, rule and nexthop groups first, dump once, then apply
// every event in order. Lookups and change requests both read it. Results are 0 or an errno value.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netlink/device/device_query.h"
#include "platform/netlink/model/rtnl_tables.h"
#include "platform/netlink/model/network_cache.h"
#include "platform/netlink/wire/rtnl_transport.h"

namespace tarnwick::netlink {

struct DumpedRecords;

struct RtnlModelOptions {
  // Sockets for dumps; null: rtnetlink.
  TransportFactory dumps = nullptr;
  // The multicast socket; null: rtnetlink with `receiveBuffer`. (Tests
  // script the kernel through these two and `devices`.)
  TransportFactory openListener = nullptr;
  int receiveBuffer = 1 << 20;
  // Attempts at one table's dump before an interrupted one is taken as it
  // is (and retaken later).
  int dumpAttempts = 5;
  // Device facts; null: ioctls.
  std::function<std::unique_ptr<DeviceQuery>()> devices = nullptr;
  // Container ports are networks of their own (logical_networks.h).
  bool containerPorts = false;
};

struct RtnlModelStats {
  std::uint64_t dumps = 0;    // table dumps taken, every attempt counted
  std::uint64_t routeDumps = 0;      // of them, dumps of every route
  std::uint64_t linkRouteDumps = 0;  // dumps of one link's routes, every attempt counted
  std::uint64_t resyncs = 0;  // overflows of the multicast socket, events that were lost
  std::uint64_t dropped = 0;  // datagrams dropped after an overflow, older than it
  std::uint64_t events = 0;   // events read from it
  std::uint64_t retakes = 0;  // interrupted dumps taken again later
};

class RtnlModel {
 public:
  explicit RtnlModel(RtnlModelOptions options);
  ~RtnlModel();
  RtnlModel(const RtnlModel&) = delete;
  RtnlModel& operator=(const RtnlModel&) = delete;

  // Brings the model up to date with the kernel: the first call subscribes
  // and dumps; every call applies the events queued since, resynchronises
  // after an overflow, dumps nexthops and the routes of a link when an
  // event asked for it (every route only when that dump cannot be had),
  // and retakes an interrupted dump when that is due.
  int CatchUp();

  // Catches up, then the model's networks: the same list (the same
  // pointer) for as long as they do not change.
  int Networks(std::shared_ptr<const NetworkList>* out);

  // The multicast socket to poll, -1 before the model is built.
  int Fd() const { return fd_.load(); }

  // Milliseconds until an interrupted dump is due to be retaken, -1: none.
  int RetakeTimeoutMs() const;

  // Grows whenever the networks may have changed: events that touch them,
  // resyncs, dumps that differ.
  std::uint64_t ChangeCount() const { return changes_.load(); }
  // The links that carry internet (internet_routes.h), by name and with
  // their families, as the model has them now: where the connectivity
  // checks leave, and in which family. InternetChanges grows whenever
  // they change.
  std::vector<InternetLink> InternetLinks() const;
  std::uint64_t InternetChanges() const;

  // The names of the links that are container ports now (logical_networks.h).
  std::vector<std::string> ContainerPorts() const;
  // The ports of each bridge, bond and team, by its name (RtnlTables::Ports).
  std::map<std::string, std::vector<std::string>> Ports() const;

  // The model's tables as one snapshot (what a fresh dump would say), and
  // its counters.
  RtnlSnapshot State() const;
  RtnlModelStats Stats() const;

 private:
  using Clock = std::chrono::steady_clock;
  // In the order a full dump takes them.
  enum Table { kLinks, kAddresses, kRules, kNexthops, kRoutes, kTables };
  static constexpr Table kAllTables[] = {kLinks, kAddresses, kRules, kNexthops, kRoutes};

  int StartLocked();
  int FullDumpLocked();
  // Dumps one table into the tables, retaken with backoff while the kernel
  // marks it interrupted; after the last attempt it is kept as it is and a
  // later retake is scheduled.
  int DumpLocked(Table table);
  // The attempts at one dump, the records it keeps into *records; the
  // last attempt's error.
  int TakeDumpLocked(Table table, DumpedRecords* records, bool* interrupted);
  // Reads the routes through a link again, in the tables asked, with a
  // dump the kernel filters; false when it could not be had whole.
  bool ReadRoutesThroughLocked(const LinkRead& read, bool* changed);
  // One table's routes through it, appended to *out.
  bool ReadRoutesThroughLocked(int link, const RouteTable& table, std::vector<RouteRecord>* out);
  int DrainLocked(bool* changed);
  void ApplyDatagramLocked(std::size_t received, bool* changed);
  // Events were lost or could not be applied: says why, once, and has
  // every table read again.
  void ResyncLocked(const std::string& why);
  // After an overflow: reads and drops every datagram queued before it.
  void DropQueuedLocked();

  const RtnlModelOptions options_;
  mutable std::mutex mutex_;
  RtnlTables tables_;
  std::unique_ptr<DeviceQuery> devices_;
  std::unique_ptr<NetlinkTransport> listener_;
  std::vector<std::uint8_t> buffer_;
  RtnlRecord record_;  // reused, so that parsing an event allocates nothing
  std::uint32_t sequence_ = 0;
  bool started_ = false;
  bool resyncWanted_ = false;
  NetworkCache networks_;
  Clock::time_point retakeDue_[kTables] = {};
  bool retakeWanted_[kTables] = {};
  std::chrono::milliseconds retakeDelay_[kTables] = {};
  RtnlModelStats stats_;
  std::atomic<int> fd_{-1};
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace tarnwick::netlink
