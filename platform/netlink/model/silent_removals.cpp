// SPDX-License-Identifier: MIT
// The kernel's silent route removals, route by route.
#include "platform/netlink/model/silent_removals.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

namespace tarnwick::netlink {
namespace {

bool Through(const RouteRecord& route, int link) {
  return route.nexthop == 0 &&
         std::find(route.outputInterfaces.begin(), route.outputInterfaces.end(), link) !=
             route.outputInterfaces.end();
}

}  // namespace

Fate AfterLinkDown(const RouteRecord& route, int link, bool ipv6Silent) {
  if (!Through(route, link)) return Fate::kKept;
  if (route.family == AF_INET6) return ipv6Silent ? Fate::kRead : Fate::kKept;
  if (route.family != AF_INET) return Fate::kKept;
  if (route.outputInterfaces.size() > 1) return Fate::kRead;
  // A host-scope route's nexthop has no scope to lose (RT_SCOPE_NOWHERE).
  return route.scope == RT_SCOPE_HOST ? Fate::kKept : Fate::kDropped;
}

Fate AfterAddressLoss(const RouteRecord& route, const AddressLoss& loss) {
  if (route.family != AF_INET || loss.address.family != AF_INET) return Fate::kKept;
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
