// SPDX-License-Identifier: MIT
// What the kernel drops without an event, route by route, so that the
// model drops it too instead of reading the routes again.
//
// IPv4 (fib_sync_down_dev, fib_sync_down_addr): a link going down kills
// every route through it but those of host scope; its last IPv4 address
// removed kills every route through it; an address that no link holds
// any more kills the main table's routes that have it as their source,
// wherever they lead. A multipath route goes only once every hop is dead,
// which the model does not track (a hop dies with its link's address or
// link): it is read again. IPv6 tells its removals by events, unless
// `net.ipv6.route.skip_notify_on_dev_down` is set. Routes through nexthop
// objects go with their objects (internet_routes.h), not by this rule.
//
// IPv6 (rt6_remove_prefsrc): an address removed as such (`ip addr del`,
// its lifetime over) stops being the preferred source of every route that
// has it, in every table, once no link holds it in a way such a route can
// use: a global address anywhere (in the same VRF), a link-local or host
// one on the route's own link; a route through a nexthop object keeps it.
// The route stays, and nothing is told. Kernels before 6.5 cleared it
// only on routes through the address's own link, whoever else held it.
// An address lost with its link's IPv6 (the link down or gone, IPv6
// disabled on it) leaves every source alone.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/netlink/wire/rtnl_records.h"

namespace tarnwick::netlink {

enum class Fate {
  kKept,     // still there
  kDropped,  // gone without an event
  kRead,     // may be gone: read that route's table through its link again
  kSourceCleared,  // kept, without its preferred source (RTA_PREFSRC)
};

// The link `link` went down; `ipv6Silent`: IPv6 does not tell what it drops.
Fate AfterLinkDown(const RouteRecord& route, int link, bool ipv6Silent);

// An address removed from its link.
struct AddressLoss {
  AddressRecord address;
  bool last = false;  // IPv4: the link has no IPv4 address left
  // No link holds that address any more (IPv4: the kernel flushes the
  // routes that have it as their source; IPv6: clears it as their source).
  bool gone = false;
  // The model cannot tell what happens to the routes that have it as their
  // source. IPv4: which table they are flushed from, or whether they are (a
  // link in a VRF, the address left on another link). IPv6: whether it was
  // removed as such or with its link's IPv6, or which holder counts (a VRF,
  // a holder still in duplicate address detection).
  bool uncertain = false;
  // IPv6: the links that still hold it, and whether the kernel clears it
  // whatever link a route leaves through (6.5 on: KernelClearsSourcesOnEveryLink).
  std::vector<int> holders;
  bool everyLink = true;
};
Fate AfterAddressLoss(const RouteRecord& route, const AddressLoss& loss);

// This kernel clears a removed IPv6 address as the source of routes
// through any link (Linux 6.5 on), not only through the address's own.
bool KernelClearsSourcesOnEveryLink();

// Carries out each route's fate in place: a dropped route is erased, a
// cleared source cleared, and `read(route)` is called for a route to read
// again. Returns how many were dropped.
template <typename FateOf, typename Read>
std::size_t ApplyFates(std::vector<RouteRecord>& routes, FateOf fate, Read read) {
  std::size_t dropped = 0;
  auto out = routes.begin();
  for (auto at = routes.begin(); at != routes.end(); ++at) {
    switch (fate(*at)) {
      case Fate::kKept:
        break;
      case Fate::kDropped:
        ++dropped;
        continue;
      case Fate::kSourceCleared:
        at->hasSource = false;
        at->source = {};
        break;
      case Fate::kRead:
        read(*at);
        break;
    }
    if (out != at) *out = std::move(*at);
    ++out;
  }
  routes.erase(out, routes.end());
  return dropped;
}

// `route` has the address `address` as its preferred source.
bool HasSource(const RouteRecord& route, const AddressRecord& address);

// The link a route of fate kRead is read again through: `changed` where
// the route leaves through it, else its first hop; 0: none told (a route
// through a nexthop object).
int LinkToRead(const RouteRecord& route, int changed);

}  // namespace tarnwick::netlink
