// SPDX-License-Identifier: MIT
// The routes that say what a link's network is, rather than whether it
// reaches the internet: on-link prefix routes and the gateways of default
// routes, from which an address with a host prefix (/32, /128) takes its
// LAN's subnet, and routes that DHCP or router advertisements installed
// (`proto dhcp`, `proto ra`), a trace that they configured the network.
//
// Kept from dumps and route events, applied as they come: a replacement
// takes the place of the route of the same key (family, table,
// destination, tos, metric), wherever it led. A change after which the
// kernel drops routes without an event (a link down, an IPv4 address
// removed) asks to read again the routes of the links it may have taken
// from; a link gone takes its routes along. Only a replacement among
// several routes of one key, which the event does not tell apart, asks
// for a fresh route dump.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/netlink/model/pending_links.h"
#include "platform/netlink/wire/rtnl_records.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

class LinkRoutes {
 public:
  // A route this table holds: unicast, outside the local table, through
  // one link without a nexthop object; on-link (no gateway), a default
  // route's gateway, or installed by DHCP or RA.
  static bool Keeps(const RouteRecord& route);
  // A route that DHCP or router advertisements installed.
  static bool Configures(const RouteRecord& route);

  // The links whose routes a route event may change: its own, and with
  // `replace` the link of the route it takes the place of.
  std::vector<int> Touched(const RouteRecord& route, bool replace) const;
  // Applies a route event; true when the routes of a link changed.
  // `replace`: the event replaced the route of its key.
  bool Apply(const RouteRecord& route, bool deleted, bool replace);
  // What a route dump gave (every route: the table takes those it keeps).
  // Appends the links whose routes changed to *changed (when given).
  void Replace(const std::vector<RouteRecord>& routes, std::vector<int>* changed = nullptr);
  // What a dump of the routes through `link` gave: they replace those
  // held through it; true when they changed.
  bool ReplaceThrough(int link, const std::set<RouteTable>& tables,
                      const std::vector<RouteRecord>& routes);
  // The tables (and families) of the routes held through `link`.
  void TablesThrough(int link, std::set<RouteTable>* tables) const;
  // A link went down, or an IPv4 address went (`last`: the link's last
  // one): the kernel may have dropped routes silently, those through the
  // link, or those with the address as their source; their links' routes
  // are read again. A link gone takes its routes along.
  void MayHaveLost(int index);
  void LinkGone(int index);
  void AddressRemoved(const AddressRecord& address, bool last);
  bool NeedsDump() const { return needsDump_; }
  void AskForDump() { needsDump_ = true; }
  std::vector<int> TakeLinksToRead() { return linksToRead_.Take(); }
  const std::vector<int>& LinksToRead() const { return linksToRead_.links(); }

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
  void ReadAgain(int index) { linksToRead_.Add(index); }

  std::map<int, std::vector<RouteRecord>> byLink_;
  PendingLinks linksToRead_;
  bool needsDump_ = false;
};

// A host prefix (/32, /128) of an address without a peer.
bool IsHostPrefix(const sockets::AddressPrefix& prefix);

}  // namespace tarnwick::netlink
