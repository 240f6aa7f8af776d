// SPDX-License-Identifier: MIT
// The kernel-state model's tables: links with their device facts,
// addresses in the kernel's own order, and the main table's default routes;
// filled from dumps and kept current by applying rtnetlink events in order.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/netlink/device_query.h"
#include "platform/netlink/kernel_state.h"

struct nlmsghdr;

namespace tarnwick::netlink {

class KernelTables {
 public:
  // Applies one event (RTM_NEWLINK, RTM_DELLINK, RTM_NEWADDR, RTM_DELADDR,
  // RTM_NEWROUTE, RTM_DELROUTE); other messages are ignored. True when the
  // networks may have changed.
  bool Apply(const nlmsghdr* message);

  // Replace a whole table with what a dump gave, in dump order. Device facts
  // of links whose name, type and kind stay are kept.
  void ReplaceLinks(std::vector<LinkRecord> links);
  void ReplaceAddresses(const std::vector<AddressRecord>& addresses);
  // True when the default routes changed.
  bool ReplaceRoutes(std::vector<int> defaultRouteInterfaces, bool known);

  // A route event, or a change that makes the kernel drop routes without
  // telling (a link going down or away, an IPv4 address removed, on a link
  // that carries a default route), asks for a fresh route dump.
  bool RoutesNeedDump() const { return routesNeedDump_; }

  // The tables as one snapshot: links by index, each link's addresses in
  // the kernel's order.
  KernelState State() const;

  // Device facts of a link, asked of `devices` only when the link is new or
  // its last RTM_NEWLINK changed what they depend on.
  DeviceInfo Device(const LinkRecord& link, DeviceQuery& devices);

  // The links whose network may have changed since the last call (every
  // link after a table was replaced: then true).
  bool TakeDirty(std::vector<int>* links);

  const LinkRecord* FindLink(int index) const;
  bool CarriesDefaultRoute(int index) const;
  bool RoutesKnown() const { return routesKnown_; }

  // What a link's addresses show in its network: the address that names it
  // and the connectivity facts. An event that leaves this alone changes no
  // network.
  struct Summary {
    bool hasIpv4 = false;
    bool hasIpv6 = false;
    AddressRecord ipv4;  // the first IPv4 address
    AddressRecord ipv6;  // the first global IPv6 address
    bool any = false;
    bool allLinkLocal = true;
    bool finite = false;
    bool SameAs(const Summary& other) const;
  };
  Summary SummaryOf(int index) const;

  std::size_t LinkCount() const { return links_.size(); }
  std::size_t AddressCount() const { return addressIndex_.size(); }

 private:
  struct LinkEntry {
    LinkRecord link;
    DeviceInfo device;
    bool deviceKnown = false;
  };
  using AddressList = std::list<AddressRecord>;
  // The kernel keeps an interface's IPv4 primaries first (narrowest scope
  // first, then oldest first), then its secondaries; IPv6 addresses by scope, newest first.
  struct LinkAddresses {
    AddressList ipv4Primary;
    AddressList ipv4Secondary;
    AddressList ipv6;
    // What a network's connectivity reads, kept as counts.
    std::size_t total = 0;
    std::size_t linkLocal = 0;
    std::size_t finite = 0;
  };
  struct Position {
    AddressList* list;
    AddressList::iterator at;
  };
  struct AddressKey {
    int index;
    std::uint8_t family;
    std::uint8_t prefixLength;  // IPv4 only: one address may be there with two masks
    std::array<std::uint8_t, 16> address;
    bool operator==(const AddressKey&) const = default;
  };
  struct AddressKeyHash {
    std::size_t operator()(const AddressKey& key) const;
  };

  static AddressKey KeyOf(const AddressRecord& address);
  bool ApplyLink(const nlmsghdr* message);
  bool ApplyAddress(const nlmsghdr* message);
  bool ApplyRoute(const nlmsghdr* message);
  void InsertAddress(const AddressRecord& address);
  void EraseAddress(const Position& position);
  void CountAddress(const AddressRecord& address, int delta);
  bool IsCandidateLink(int index) const;
  void MarkDirty(int index);
  void EraseAddresses(int index);
  void ForgetDevice(int index);

  std::map<int, LinkEntry> links_;
  std::unordered_map<int, LinkAddresses> addresses_;
  std::unordered_map<AddressKey, Position, AddressKeyHash> addressIndex_;
  std::vector<int> defaultRouteInterfaces_;  // sorted, unique
  bool routesKnown_ = false;
  bool routesNeedDump_ = false;
  std::vector<int> dirty_;
  bool allDirty_ = true;
};

}  // namespace tarnwick::netlink
