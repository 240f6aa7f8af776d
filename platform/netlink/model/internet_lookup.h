// SPDX-License-Identifier: MIT
// The kernel's route lookup for the internet, as the internet rule reads
// it: for each part of a family's internet, the links that ordinary
// traffic for it may leave through, walking the policy rules and the
// routes that match as the kernel does.
//
// The internet: IPv4 without 0/8, 10/8, 127/8 and 224/3; IPv6 2000::/3.
// Its parts are what the routes and rules of at most /8 (IPv4) or /16
// (IPv6) cut it into; longer ones are subnets, not ways to the internet,
// and are not read. For one part, rules in priority order: a rule that
// does not match ordinary traffic (what a local program sends, unmarked,
// bound to no device, no source chosen yet) is passed; `goto` jumps to the
// first rule of its target's priority (none there: passed); a blackhole,
// unreachable or prohibit rule ends the lookup; a lookup rule walks its
// table's routes that hold the part, most specific first, then by metric:
//   - a unicast route reaches through its links (directly, every multipath
//     hop, a nexthop object or every member of its group), and the walk
//     goes on to the next route, then to the next rule: what the kernel
//     takes when the routes before fail (a backup with a higher metric, a
//     default behind a more specific route, the main table behind a VPN's),
//     so that a failover keeps the answer;
//   - a route the rule's suppress_prefixlength or suppress_ifgroup sets
//     aside (IPv4: by the device of its first hop; IPv6: each hop by its
//     own) sends the lookup on to the next rule, as the kernel does while
//     that route is there;
//   - a blackhole, unreachable or prohibit route (or a blackhole nexthop)
//     ends the lookup for that part: nothing behind it is reached;
//   - a throw route passes on to the next rule.
// The kernel's first choice is always one of the links found, and where
// it routes none of a part's addresses no link is found for that part:
// the walk leaves the kernel's own path only where a unicast route would
// have been taken.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/netlink/wire/rtnl_records.h"

namespace tarnwick::netlink {

// A route of a dump that may decide a part of the internet: of a type the
// lookup reads, at most as long as a part, overlapping the internet.
bool DecidesInternet(const RouteRecord& route);
// What DecidesInternet can tell from a route's family, type and length
// alone: false when it cannot decide any part.
bool MayDecideInternet(std::uint8_t family, std::uint8_t type, std::uint8_t destinationLength);

// A route event that may touch such a route (any type that may replace
// one).
bool MayTouchInternet(const RouteRecord& route);

struct InternetLookup {
  std::uint8_t family = 0;                // AF_INET or AF_INET6
  const std::vector<RuleRecord>* rules;   // that family's, the kernel's order
  const std::vector<RouteRecord>* routes;  // DecidesInternet ones, any family
  const std::map<std::uint32_t, NexthopRecord>* nexthops;
  const std::unordered_map<int, std::uint32_t>* groups;  // a link's ifgroup, absent: 0
};

// Appends the links through which the lookup reaches some part of the
// family's internet, sorted, each once.
void LinksReachingInternet(const InternetLookup& lookup, std::vector<int>* links);

}  // namespace tarnwick::netlink
