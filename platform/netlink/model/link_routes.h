// SPDX-License-Identifier: MIT
// The routes that say what a link's network is, rather than whether it
// reaches the internet: on-link prefix routes and the gateways of default
// routes, from which an address with a host prefix (/32, /128) takes its
// LAN's subnet, and routes that DHCP or router advertisements installed
// (`proto dhcp`, `proto ra`), a trace that they configured the network.
//
// Kept from dumps and route events, applied as they come: a replacement
// takes the place of the route of the same key (family, table,
// destination, tos, metric), wherever it led. What the kernel drops
// without an event (a link down, an IPv4 address removed:
// silent_removals.h) is dropped here too, and a removed IPv6 address
// cleared as a source; a link gone takes its routes along. An IPv6 route
// through a gateway goes when hops join it (it is one of a multipath
// route's then). A replacement takes the route the internet rule says it
// replaced, where that rule holds the key; elsewhere the one IPv6's rule
// picks, and where that is not told the links of the key's routes are
// read again.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/netlink/model/pending_links.h"
#include "platform/netlink/model/silent_removals.h"
#include "platform/netlink/wire/rtnl_parse.h"
#include "platform/netlink/wire/rtnl_records.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

class LinkRoutes {
 public:
  // A route this table holds: unicast, outside the local table, through
  // one link without a nexthop object; on-link (no gateway), a default
  // route's gateway, or installed by DHCP or RA.
  static bool Keeps(const RouteRecord& route);
  // False where the header alone says Keeps would not keep it.
  static bool MayKeep(const RouteHeader& header);
  // A route that DHCP or router advertisements installed.
  static bool Configures(const RouteRecord& route);

  // The links whose routes a route event may change: its own, and with
  // `replace` the link of the route it takes the place of.
  std::vector<int> Touched(const RouteRecord& route, bool replace) const;
  // Applies a route event; true when the routes of a link changed.
  // `replace`: the event replaced a route of its key; `replaced`, where
  // known (internet_routes.h: Replaces), which one (none: no such route).
  bool Apply(const RouteRecord& route, bool deleted, bool replace,
             const std::optional<RouteRecord>* replaced = nullptr);
  // What a route dump gave (every route: the table takes those it keeps).
  // Appends the links whose routes changed to *changed (when given).
  void Replace(const std::vector<RouteRecord>& routes, std::vector<int>* changed = nullptr);
  // What a dump of the routes through `link` gave: they replace those
  // held through it; true when they changed.
  bool ReplaceThrough(int link, const std::set<RouteTable>& tables,
                      const std::vector<RouteRecord>& routes);
  // A link went down, or an IPv4 address went: the routes the kernel drops
  // silently go (those it may drop are read again, LinksToRead); true
  // when the routes of `index` changed. Losing: the links whose routes
  // the loss changes. A link gone takes its routes along.
  bool LinkDown(int index, bool ipv6Silent);
  std::vector<int> Losing(const AddressLoss& loss) const;
  void AddressLost(const AddressLoss& loss);
  // A route held has `address` as its source.
  bool UsesSource(const AddressRecord& address) const;
  void LinkGone(int index);
  bool NeedsDump() const { return needsDump_; }
  void AskForDump() { needsDump_ = true; }
  std::vector<LinkRead> TakeLinksToRead() { return linksToRead_.Take(); }
  std::vector<int> LinksToRead() const { return linksToRead_.Links(); }

  // The subnet of a host prefix (`host`, /32 or /128) on link `index`: the
  // longest on-link route through it that covers the address, else the
  // on-link route that covers the gateway of its default route (or that
  // gateway's own host prefix; an IPv6 link-local gateway names nothing).
  std::optional<sockets::AddressPrefix> SubnetOf(int index,
                                                 const sockets::AddressPrefix& host) const;
  // A route through the link that DHCP or router advertisements installed.
  bool Managed(int index) const;

  // The routes held, sorted (what a snapshot shows).
  std::vector<RouteRecord> Routes() const;

 private:
  void ReadAgain(int index, const RouteTable& table) { linksToRead_.Add(index, table); }
  // Of the routes held of an IPv6 replacement's key (link, place), the
  // one it replaced, or none: none held, or not told (read again).
  std::vector<std::pair<int, std::size_t>> Ipv6Replaced(
      const RouteRecord& route, const std::vector<std::pair<int, std::size_t>>& keyed);

  std::map<int, std::vector<RouteRecord>> byLink_;
  PendingLinks linksToRead_;
  bool needsDump_ = false;
};

// A host prefix (/32, /128) of an address without a peer.
bool IsHostPrefix(const sockets::AddressPrefix& prefix);

}  // namespace tarnwick::netlink
