// SPDX-License-Identifier: MIT
// The kernel's silent route removals, route by route.
#include "platform/netlink/model/silent_removals.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>

namespace tarnwick::netlink {
namespace {

bool Through(const RouteRecord& route, int link) {
  return route.nexthop == 0 &&
         std::find(route.outputInterfaces.begin(), route.outputInterfaces.end(), link) !=
             route.outputInterfaces.end();
}

bool Has(const std::vector<int>& links, int link) {
  return std::find(links.begin(), links.end(), link) != links.end();
}

// What rt6_remove_prefsrc does to a route that has the removed address as
// its source, as of 6.5: cleared unless a link still holds it where the
// route can use it.
Fate Ipv6SourceFate(const RouteRecord& route, const AddressLoss& loss) {
  if (loss.holders.empty()) return Fate::kSourceCleared;
  const std::uint8_t scope = loss.address.scope;
  if (scope != RT_SCOPE_LINK && scope != RT_SCOPE_HOST) return Fate::kKept;
  // Each hop of a multipath route is its own: which one a dump shows is
  // not told.
  if (route.outputInterfaces.size() != 1) return Fate::kRead;
  return Has(loss.holders, route.outputInterfaces[0]) ? Fate::kKept : Fate::kSourceCleared;
}

Fate AfterIpv6AddressLoss(const RouteRecord& route, const AddressLoss& loss) {
  if (route.nexthop != 0 || !route.hasSource || route.source != loss.address.address) {
    return Fate::kKept;
  }
  if (loss.uncertain) return Fate::kRead;
  const Fate fate = Ipv6SourceFate(route, loss);
  if (loss.everyLink) return fate;
  // Older kernels: only the routes through the address's own link lose it;
  // where the two rules differ, the route is read again.
  const Fate older = route.outputInterfaces.size() != 1 ? Fate::kRead
                     : route.outputInterfaces[0] == loss.address.index ? Fate::kSourceCleared
                                                                       : Fate::kKept;
  return older == fate ? fate : Fate::kRead;
}

}  // namespace

bool KernelClearsSourcesOnEveryLink() {
  static const bool clears = [] {
    utsname name{};
    int major = 0;
    int minor = 0;
    if (uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) {
      return false;
    }
    return major > 6 || (major == 6 && minor >= 5);
  }();
  return clears;
}

bool HasSource(const RouteRecord& route, const AddressRecord& address) {
  return route.family == address.family && route.hasSource && route.source == address.address;
}

Fate AfterLinkDown(const RouteRecord& route, int link, bool ipv6Silent) {
  if (!Through(route, link)) return Fate::kKept;
  if (route.family == AF_INET6) return ipv6Silent ? Fate::kRead : Fate::kKept;
  if (route.family != AF_INET) return Fate::kKept;
  if (route.outputInterfaces.size() > 1) return Fate::kRead;
  // A host-scope route's nexthop has no scope to lose (RT_SCOPE_NOWHERE).
  return route.scope == RT_SCOPE_HOST ? Fate::kKept : Fate::kDropped;
}

Fate AfterAddressLoss(const RouteRecord& route, const AddressLoss& loss) {
  if (route.family != loss.address.family) return Fate::kKept;
  if (route.family == AF_INET6) return AfterIpv6AddressLoss(route, loss);
  if (route.family != AF_INET) return Fate::kKept;
  if (loss.last && Through(route, loss.address.index)) {
    // Every hop on the link dies, whatever its scope.
    return route.outputInterfaces.size() > 1 ? Fate::kRead : Fate::kDropped;
  }
  const bool source = route.hasSource && std::equal(route.source.begin(), route.source.begin() + 4,
                                                    loss.address.address.begin());
  if (!source) return Fate::kKept;
  if (loss.uncertain) return Fate::kRead;
  if (!loss.gone) return Fate::kKept;
  // Older kernels flush every table's, newer ones only the main table's.
  return route.table == RT_TABLE_MAIN ? Fate::kDropped : Fate::kRead;
}

int LinkToRead(const RouteRecord& route, int changed) {
  if (route.nexthop != 0 || route.outputInterfaces.empty()) return 0;
  return Through(route, changed) ? changed : route.outputInterfaces.front();
}

}  // namespace tarnwick::netlink
