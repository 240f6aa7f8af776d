// SPDX-License-Identifier: MIT
// Which links carry internet: the main table's default unicast routes, and
// when to dump them again.
#include "platform/netlink/internet_routes.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>

namespace tarnwick::netlink {

bool InternetRoutes::Counts(const RouteRecord& route) {
  return (route.family == AF_INET || route.family == AF_INET6) && route.destinationLength == 0 &&
         route.table == RT_TABLE_MAIN && route.type == RTN_UNICAST;
}

void InternetRoutes::Event(const RouteRecord& route) {
  // Any default route of the main table, whatever its type: one that
  // replaces a unicast default (a blackhole, say) removes it.
  if (route.destinationLength == 0 && route.table == RT_TABLE_MAIN) needsDump_ = true;
}

void InternetRoutes::LinkDownOrGone(int index) {
  if (Through(index)) needsDump_ = true;
}

void InternetRoutes::AddressRemoved(const AddressRecord& address) {
  if (address.family == AF_INET && Through(address.index)) needsDump_ = true;
}

bool InternetRoutes::Replace(const std::vector<RouteRecord>& routes, bool known,
                             std::vector<int>* changedLinks, bool* allChanged) {
  std::vector<int> interfaces;
  if (known) {
    for (const RouteRecord& route : routes) {
      if (!Counts(route)) continue;
      interfaces.insert(interfaces.end(), route.outputInterfaces.begin(),
                        route.outputInterfaces.end());
    }
  }
  std::sort(interfaces.begin(), interfaces.end());
  interfaces.erase(std::unique(interfaces.begin(), interfaces.end()), interfaces.end());
  needsDump_ = false;
  *allChanged = known != known_;
  if (interfaces == interfaces_ && !*allChanged) return false;
  std::set_symmetric_difference(interfaces.begin(), interfaces.end(), interfaces_.begin(),
                                interfaces_.end(), std::back_inserter(*changedLinks));
  interfaces_ = std::move(interfaces);
  known_ = known;
  return true;
}

bool InternetRoutes::Through(int index) const {
  return std::binary_search(interfaces_.begin(), interfaces_.end(), index);
}

}  // namespace tarnwick::netlink
