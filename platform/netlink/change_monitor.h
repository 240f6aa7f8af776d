// SPDX-License-Identifier: MIT
// Change requests over one rtnetlink multicast socket (links, IPv4 and IPv6
// addresses and routes), read by one thread that starts with the first
// request. A request completes once, when events have settled and the
// networks then differ from those of the request's own snapshot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/netlink/rtnl_transport.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

using NetworkReader = std::function<int(std::vector<sockets::NetworkResult>*)>;

struct ChangeMonitorOptions {
  NetworkReader readNetworks;
  // Opens the multicast socket; null: rtnetlink with `receiveBuffer`.
  TransportFactory openListener;
  int receiveBuffer = 1 << 20;
  // Events have settled after `quietTime` without one, or `settleCap` after
  // the first, whichever comes first.
  std::chrono::milliseconds quietTime{5};
  std::chrono::milliseconds settleCap{20};
};

struct ChangeMonitorStats {
  std::uint64_t settles = 0;      // bursts of events that settled
  std::uint64_t comparisons = 0;  // snapshots taken to compare requests with
  std::uint64_t resyncs = 0;      // socket overflows (ENOBUFS)
  std::uint64_t completions = 0;
  int pending = 0;   // requests registered and not yet completed
  int threadId = 0;  // the thread's kernel id, 0 before it starts
};

class ChangeMonitor : public std::enable_shared_from_this<ChangeMonitor> {
 public:
  explicit ChangeMonitor(ChangeMonitorOptions options);
  ~ChangeMonitor();
  ChangeMonitor(const ChangeMonitor&) = delete;
  ChangeMonitor& operator=(const ChangeMonitor&) = delete;

  // Registers a request of `owner`; 0 or an errno value.
  int Register(std::uint64_t owner, std::shared_ptr<sockets::ChangeSink> sink);

  // Drops every request of `owner`. Once it returns, no sink of that owner
  // is called again: a completion under way on the thread is waited for.
  void Cancel(std::uint64_t owner);

  // Reads every event the kernel has queued so far and compares the pending
  // requests now, without waiting for events to settle; returns when done.
  void Flush();

  // Ends the thread soon; pending requests are dropped uncompleted.
  void Stop();

  ChangeMonitorStats Stats() const;

 private:
  struct Request {
    std::uint64_t owner;
    std::shared_ptr<sockets::ChangeSink> sink;
    std::vector<sockets::NetworkResult> snapshot;
    std::uint64_t serial;  // when it was registered, on the snapshot clock
  };

  int StartLocked();
  void Wake();
  void Run();
  // Reads what is queued on the socket: how many change messages, and
  // whether the socket overflowed.
  int Drain(std::vector<std::uint8_t>& buffer, bool* overflowed);
  // Compares and completes the pending requests; false when no snapshot
  // could be taken.
  bool Compare();

  const ChangeMonitorOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool stop_ = false;
  std::unique_ptr<NetlinkTransport> listener_;
  int wakeFd_ = -1;
  std::thread::id threadId_;
  std::vector<Request> requests_;
  std::uint64_t eventsRead_ = 0;   // change messages and overflows read so far
  std::uint64_t serial_ = 0;       // snapshot clock: orders snapshots and registrations
  bool recheck_ = false;           // a registration may have missed an event
  std::uint64_t flushWanted_ = 0;
  std::uint64_t flushDone_ = 0;
  std::uint64_t inFlightOwner_ = 0;  // owner whose sink is being called, 0: none
  ChangeMonitorStats stats_;
};

}  // namespace tarnwick::netlink
