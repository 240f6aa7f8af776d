// SPDX-License-Identifier: MIT
// The rtnl model's tables: links with their device facts, addresses in
// the kernel's own order, and what the internet rule reads (routes, policy
// rules, nexthop objects); filled from
// dumps and kept current by applying records in order. They take records,
// never messages.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/netlink/device/device_query.h"
#include "platform/netlink/model/internet_routes.h"
#include "platform/netlink/model/link_routes.h"
#include "platform/netlink/model/logical_networks.h"
#include "platform/netlink/wire/rtnl_records.h"

namespace tarnwick::netlink {

class RtnlTables {
 public:
  // What applying a record did to its entry, and whether the networks may
  // have changed (what a network shows is touched).
  enum class Entry { kUnchanged, kAdded, kChanged, kRemoved };
  struct Applied {
    Entry entry = Entry::kUnchanged;
    bool networks = false;
    bool operator==(const Applied&) const = default;
  };

  // Applies one record of an event. Link records of another family than
  // AF_UNSPEC and deletions of entries not held change nothing; route,
  // rule and nexthop records go to the internet rule, which applies them
  // and may ask for a nexthop dump or the routes of a link.
  Applied Apply(const RtnlRecord& record);

  // Replace a whole table with what a dump gave, in dump order. Device facts
  // of links whose name, type and kind stay are kept.
  void ReplaceLinks(std::vector<LinkRecord> links);
  void ReplaceAddresses(const std::vector<AddressRecord>& addresses);
  // The routes, rules and nexthops of a dump (known false: it failed).
  // True when the links that carry internet changed.
  bool ReplaceRoutes(const std::vector<RouteRecord>& routes, bool known);
  // The routes through one link, from a dump the kernel filtered.
  bool ReplaceRoutesThrough(int link, const std::set<RouteTable>& tables,
                            const std::vector<RouteRecord>& routes);
  bool ReplaceRules(const std::vector<RuleRecord>& rules, bool known);
  bool ReplaceNexthops(const std::vector<NexthopRecord>& nexthops);

  // What events asked to read again (internet_routes.h and link_routes.h
  // say when): the routes through some links, each once, in some tables;
  // the nexthops; every route, only where an event cannot be applied as
  // it is.
  std::vector<int> LinksToRead() const;
  std::vector<LinkRead> TakeLinksToRead();
  bool NexthopsNeedDump() const { return internet_.NexthopsNeedDump(); }
  bool RoutesNeedDump() const { return linkRoutes_.NeedsDump(); }
  void AskForRouteDump() { linkRoutes_.AskForDump(); }

  // The tables as one snapshot: links by index, each link's addresses in
  // the kernel's order.
  RtnlSnapshot State() const;

  // A link that is a candidate (logical_networks.h), its master read from
  // the table; a container port only while they are shown.
  bool IsCandidateLink(int index) const;
  // A container port (logical_networks.h), by its addresses in the table.
  bool IsContainerPortLink(int index) const;
  // Container ports are networks of their own (`list --all`); off: left out.
  void ShowContainerPorts(bool show) {
    containerPorts_ = show;
    allDirty_ = true;
  }

  // Device facts of a link, asked of `devices` only when the link is new or
  // its last RTM_NEWLINK changed what they depend on.
  DeviceInfo Device(const LinkRecord& link, DeviceQuery& devices);

  // The links whose network may have changed since the last call (every
  // link after a table was replaced: then true).
  bool TakeDirty(std::vector<int>* links);
  // Every link's network is to be built again (what was taken could not be).
  void MarkAllDirty() {
    allDirty_ = true;
    dirty_.clear();
  }

  const LinkRecord* FindLink(int index) const;
  // The ports of each bridge, bond and team by its name, in index order.
  std::map<std::string, std::vector<std::string>> Ports() const;
  bool CarriesInternet(int index) const { return internet_.Through(index); }
  const std::vector<int>& InternetLinks() const { return internet_.Interfaces(); }
  const std::vector<unsigned>& InternetFamilies() const { return internet_.Families(); }
  // Grows whenever a link gains or loses internet or a family of it.
  std::uint64_t InternetChanges() const { return internetChanges_; }
  bool RoutesKnown() const { return internet_.Known(); }

  // What a link's addresses show in its network: the subnet that names it
  // and the connectivity facts (its prefixes: PrefixesOf). An event that
  // leaves these alone changes no network.
  struct Summary {
    bool hasPrimary = false;
    AddressPrefix primary;
    bool any = false;
    bool allLinkLocal = true;
    bool managed = false;
    bool operator==(const Summary&) const = default;
  };
  // Without `primary`, the connectivity facts alone (hasPrimary false).
  Summary SummaryOf(int index, bool primary = true) const;

  // The prefixes a link's network shows from its addresses, sorted, each
  // with the number of its addresses, of those that may name it
  // (NamesByIpv6), and of those of them that are preferred (not
  // deprecated). A link has a few: a sorted vector costs one allocation
  // per link, not one per prefix.
  struct PrefixCount {
    AddressPrefix prefix;
    std::size_t addresses = 0;
    std::size_t naming = 0;
    std::size_t preferred = 0;
  };
  using PrefixCounts = std::vector<PrefixCount>;
  const PrefixCounts* PrefixesOf(int index) const;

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
    std::size_t managed = 0;  // ConfiguredByDhcpOrRa
    std::size_t own = 0;      // IsOwnAddress
    PrefixCounts prefixes;  // every shown prefix (logical_networks.h)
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
    std::array<std::uint8_t, 16> peer;  // IPv4 only: the peer's subnet
    bool operator==(const AddressKey&) const = default;
  };
  struct AddressKeyHash {
    std::size_t operator()(const AddressKey& key) const;
  };

  static AddressKey KeyOf(const AddressRecord& address);
  // What removing `address` (held no more) may take along silently; of an
  // IPv6 one, `sure`: the model held it, and its link's IPv6 did not go
  // before it (its link is up, its local route was there).
  AddressLoss LossOf(const AddressRecord& address) const;
  AddressLoss Ipv6LossOf(const AddressRecord& address, bool sure) const;
  // Applies what removing it took along; true when a network may show it.
  bool LoseAddress(const AddressLoss& loss);
  // An IPv6 address's local route told added or deleted: deleted while the
  // address is held, its link is losing its IPv6 (localGone_).
  void NoteLocalRoute(const RouteRecord& route, bool deleted);
  // A VRF or a port of one: its routes live in the VRF's table.
  bool InVrf(int index) const;
  Applied ApplyLink(const LinkRecord& link, bool deleted);
  Applied ApplyAddress(const AddressRecord& address, bool deleted);
  Applied ApplyRoute(const RouteRecord& route, bool deleted, bool replace, bool append);
  // Marks the candidate links among `links` whose summaries differ from
  // `before` (taken in the same order); true when any did.
  bool MarkChangedSummaries(const std::vector<int>& links, const std::vector<Summary>& before);
  // The subnet that an address's prefix stands for: a host prefix's LAN's
  // (link_routes.h), else the prefix itself.
  AddressPrefix Named(int index, const AddressPrefix& prefix, bool peer) const;
  // Works the links that carry internet out again; marks those that
  // changed. True when any did.
  bool UpdateInternet();
  void InsertAddress(const AddressRecord& address);
  void EraseAddress(const Position& position);
  void CountAddress(const AddressRecord& address, int delta);
  bool HasPrefix(int index, const AddressPrefix& prefix) const;
  void MarkDirty(int index);
  // Keeps ports_ as a link's master changes from `from` to `to` (0: none).
  void SetMaster(int index, int from, int to);
  // A master that appears, or whose kind changes, decides again whether its
  // ports are candidates.
  void MarkPortsDirty(int master);
  void EraseAddresses(int index);
  void ForgetDevice(int index);

  std::map<int, LinkEntry> links_;
  // The links that name each master, also one not seen yet (a port may be
  // announced before its master).
  std::unordered_map<int, std::set<int>> ports_;
  std::unordered_map<int, LinkAddresses> addresses_;
  std::unordered_map<AddressKey, Position, AddressKeyHash> addressIndex_;
  // How many links hold each IPv4 address (its 4 bytes).
  std::unordered_map<std::uint32_t, int> ipv4Holders_;
  // Held IPv6 addresses whose local route the kernel deleted: it does so
  // first when a link's IPv6 goes (the link down, IPv6 disabled), which
  // leaves the routes that have them as their source alone, and last when
  // an address is removed as such.
  std::unordered_set<AddressKey, AddressKeyHash> localGone_;
  InternetRoutes internet_;
  LinkRoutes linkRoutes_;
  std::vector<int> dirty_;
  bool allDirty_ = true;
  bool containerPorts_ = false;
  std::uint64_t internetChanges_ = 0;
};

}  // namespace tarnwick::netlink
