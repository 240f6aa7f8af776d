// SPDX-License-Identifier: MIT
// The routes that say what a link's network is, rather than whether it
// reaches the internet: on-link prefix routes and the gateways of default
// routes, from which an address with a host prefix (/32, /128) takes its
// LAN's subnet, and routes that DHCP or router advertisements installed
// (`proto dhcp`, `proto ra`), a trace that they configured the network.
//
// Kept from dumps and route events. An event that may have replaced a
// route, and every change after which the kernel drops routes without an
// event (a link down or gone, an IPv4 address removed), asks for a fresh
// route dump instead of guessing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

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

  // Applies a route event; true when the routes of route.outputInterfaces[0]
  // changed. `replace`: the event may have replaced another route (asks for
  // a dump).
  bool Apply(const RouteRecord& route, bool deleted, bool replace);
  // What a route dump gave (every route: the table takes those it keeps).
  // Appends the links whose routes changed to *changed (when given).
  void Replace(const std::vector<RouteRecord>& routes, std::vector<int>* changed = nullptr);
  // A link went down or away, or an IPv4 address went (`last`: the link's
  // last one): the kernel may have dropped routes silently, those through
  // the link, or those with the address as their source.
  void MayHaveLost(int index);
  void AddressRemoved(const AddressRecord& address, bool last);
  bool NeedsDump() const { return needsDump_; }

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
  void CountSource(const RouteRecord& route, int delta);

  std::map<int, std::vector<RouteRecord>> byLink_;
  // The IPv4 source addresses (RTA_PREFSRC) of the routes held, counted:
  // an address removed looks up its own, not every route.
  std::map<std::array<std::uint8_t, 16>, int> sources_;
  bool needsDump_ = false;
};

// A host prefix (/32, /128) of an address without a peer.
bool IsHostPrefix(const sockets::AddressPrefix& prefix);

}  // namespace tarnwick::netlink
