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
#pragma once

#include "platform/netlink/wire/rtnl_records.h"

namespace tarnwick::netlink {

enum class Fate {
  kKept,     // still there
  kDropped,  // gone without an event
  kRead,     // may be gone: read that route's table through its link again
};

// The link `link` went down; `ipv6Silent`: IPv6 does not tell what it drops.
Fate AfterLinkDown(const RouteRecord& route, int link, bool ipv6Silent);

// An IPv4 address removed from its link.
struct AddressLoss {
  AddressRecord address;
  bool last = false;  // the link has no IPv4 address left
  // No link holds that address any more (the kernel flushes the routes
  // that have it as their source).
  bool gone = false;
  // The model cannot tell which table those routes are flushed from, or
  // whether they are (a link in a VRF, the address left on another link).
  bool uncertain = false;
};
Fate AfterAddressLoss(const RouteRecord& route, const AddressLoss& loss);

// The link a route of fate kRead is read again through: `changed` where
// the route leaves through it, else its first hop; 0: none told (a route
// through a nexthop object).
int LinkToRead(const RouteRecord& route, int changed);

}  // namespace tarnwick::netlink
