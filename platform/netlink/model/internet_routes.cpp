// SPDX-License-Identifier: MIT
// Which links carry internet, kept from events and dumps: the rules,
// routes and nexthops the kernel's lookup reads, and when to dump routes
// and nexthops again.
#include "platform/netlink/model/internet_routes.h"

#include <sys/socket.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "platform/netlink/model/internet_lookup.h"

namespace tarnwick::netlink {

bool InternetRoutes::Keeps(const RouteRecord& route) { return DecidesInternet(route); }

void InternetRoutes::OutputsOf(const RouteRecord& route, std::vector<int>* links) const {
  if (route.nexthop == 0) {
    links->insert(links->end(), route.outputInterfaces.begin(), route.outputInterfaces.end());
    return;
  }
  const auto device = [&](std::uint32_t id) {
    const auto found = nexthops_.find(id);
    if (found != nexthops_.end() && !found->second.blackhole &&
        found->second.outputInterface != 0) {
      links->push_back(found->second.outputInterface);
    }
  };
  const auto found = nexthops_.find(route.nexthop);
  if (found == nexthops_.end()) return;
  if (found->second.group.empty()) {
    device(route.nexthop);
  } else {
    for (std::uint32_t member : found->second.group) device(member);
  }
}

bool InternetRoutes::UsesNexthop(const RouteRecord& route,
                                 const std::vector<std::uint32_t>& ids) const {
  return route.nexthop != 0 && std::find(ids.begin(), ids.end(), route.nexthop) != ids.end();
}

void InternetRoutes::RouteEvent(const RouteRecord& route) {
  if (MayTouchInternet(route)) routesNeedDump_ = true;
}

void InternetRoutes::RuleEvent(const RuleRecord& rule, bool deleted) {
  if (rule.family != AF_INET && rule.family != AF_INET6) return;
  std::vector<RuleRecord>& rules = rule.family == AF_INET ? ipv4Rules_ : ipv6Rules_;
  if (deleted) {
    const auto found = std::find(rules.begin(), rules.end(), rule);
    if (found == rules.end()) return;
    rules.erase(found);
  } else {
    // Announced again (an event the dump before it already held): once.
    if (std::find(rules.begin(), rules.end(), rule) != rules.end()) return;
    // After every rule of its priority or lower, as the kernel puts it.
    const auto after = std::find_if(rules.begin(), rules.end(), [&](const RuleRecord& r) {
      return r.priority > rule.priority;
    });
    rules.insert(after, rule);
  }
  stale_ = true;
}

void InternetRoutes::Count(const NexthopRecord& nexthop, int delta) {
  if (nexthop.outputInterface == 0) return;
  int& count = nexthopsOn_[nexthop.outputInterface];
  count += delta;
  if (count == 0) nexthopsOn_.erase(nexthop.outputInterface);
}

void InternetRoutes::NexthopEvent(const NexthopRecord& nexthop, bool deleted) {
  stale_ = true;
  const auto found = nexthops_.find(nexthop.id);
  if (!deleted) {
    if (found != nexthops_.end()) {
      Count(found->second, -1);
      found->second = nexthop;
    } else {
      nexthops_.emplace(nexthop.id, nexthop);
    }
    Count(nexthop, 1);
    return;
  }
  if (found == nexthops_.end()) return;
  Count(found->second, -1);
  nexthops_.erase(found);
  // The kernel drops it from its groups and removes the routes that used
  // it, telling neither.
  std::vector<std::uint32_t> gone{nexthop.id};
  for (auto& [id, other] : nexthops_) {
    auto& group = other.group;
    const auto end = std::remove(group.begin(), group.end(), nexthop.id);
    if (end == group.end()) continue;
    group.erase(end, group.end());
    gone.push_back(id);
  }
  nexthopsNeedDump_ = true;
  for (const RouteRecord& route : routes_) {
    if (UsesNexthop(route, gone)) routesNeedDump_ = true;
  }
}

void InternetRoutes::LinkDownOrGone(int index, bool carrierOnly) {
  // Nexthops on the link go with it, and the routes that use them.
  std::vector<std::uint32_t> gone;
  if (nexthopsOn_.count(index)) {
    for (const auto& [id, nexthop] : nexthops_) {
      if (nexthop.outputInterface == index) gone.push_back(id);
    }
    nexthopsNeedDump_ = true;
  }
  // And the groups they are members of.
  const auto devices = static_cast<std::ptrdiff_t>(gone.size());
  if (devices > 0) {
    for (const auto& [id, nexthop] : nexthops_) {
      const bool member = std::any_of(nexthop.group.begin(), nexthop.group.end(), [&](auto m) {
        return std::find(gone.begin(), gone.begin() + devices, m) != gone.begin() + devices;
      });
      if (member) gone.push_back(id);
    }
  }
  std::vector<int> links;
  for (const RouteRecord& route : routes_) {
    if (UsesNexthop(route, gone)) routesNeedDump_ = true;
    if (carrierOnly || route.nexthop != 0) continue;
    links.clear();
    OutputsOf(route, &links);
    if (std::find(links.begin(), links.end(), index) != links.end()) routesNeedDump_ = true;
  }
}

void InternetRoutes::AddressRemoved(const AddressRecord& address) {
  if (address.family != AF_INET) return;
  std::vector<int> links;
  for (const RouteRecord& route : routes_) {
    links.clear();
    OutputsOf(route, &links);
    if (std::find(links.begin(), links.end(), address.index) != links.end()) {
      routesNeedDump_ = true;
    }
  }
}

void InternetRoutes::LinkGroup(int index, std::uint32_t group) {
  const auto found = groups_.find(index);
  const std::uint32_t old = found == groups_.end() ? 0 : found->second;
  if (old == group) return;
  if (group == 0) {
    groups_.erase(found);
  } else {
    groups_[index] = group;
  }
  stale_ = true;
}

void InternetRoutes::ClearLinkGroups() {
  if (groups_.empty()) return;
  groups_.clear();
  stale_ = true;
}

void InternetRoutes::ReplaceRoutes(const std::vector<RouteRecord>& routes, bool known) {
  routes_.clear();
  if (known) std::copy_if(routes.begin(), routes.end(), std::back_inserter(routes_), Keeps);
  known_ = known;
  routesNeedDump_ = false;
  stale_ = true;
}

void InternetRoutes::ReplaceRules(const std::vector<RuleRecord>& rules, bool known) {
  ipv4Rules_.clear();
  ipv6Rules_.clear();
  if (known) {
    for (const RuleRecord& rule : rules) {
      if (rule.family == AF_INET) ipv4Rules_.push_back(rule);
      if (rule.family == AF_INET6) ipv6Rules_.push_back(rule);
    }
  }
  stale_ = true;
}

void InternetRoutes::ReplaceNexthops(const std::vector<NexthopRecord>& nexthops) {
  nexthops_.clear();
  nexthopsOn_.clear();
  for (const NexthopRecord& nexthop : nexthops) {
    if (nexthops_.emplace(nexthop.id, nexthop).second) Count(nexthop, 1);
  }
  nexthopsNeedDump_ = false;
  stale_ = true;
}

bool InternetRoutes::Update(std::vector<int>* changedLinks, bool* allChanged) {
  *allChanged = false;
  if (!stale_) return false;
  stale_ = false;
  // Each link that carries internet, and in which families; by link.
  std::map<int, unsigned> carried;
  if (known_) {
    std::vector<int> links;
    for (const auto& [family, rules, bit] :
         {std::tuple{AF_INET, &ipv4Rules_, kInternetIpv4},
          std::tuple{AF_INET6, &ipv6Rules_, kInternetIpv6}}) {
      links.clear();
      LinksReachingInternet({static_cast<std::uint8_t>(family), rules, &routes_, &nexthops_,
                             &groups_},
                            &links);
      for (int link : links) carried[link] |= bit;
    }
  }
  std::vector<int> interfaces;
  std::vector<unsigned> families;
  interfaces.reserve(carried.size());
  families.reserve(carried.size());
  for (const auto& [link, bits] : carried) {
    interfaces.push_back(link);
    families.push_back(bits);
  }
  *allChanged = known_ != shownKnown_;
  if (interfaces == interfaces_ && families == families_ && !*allChanged) return false;
  // The links that gained or lost internet, or a family of it.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < interfaces.size() || j < interfaces_.size()) {
    if (j == interfaces_.size() || (i < interfaces.size() && interfaces[i] < interfaces_[j])) {
      changedLinks->push_back(interfaces[i++]);
    } else if (i == interfaces.size() || interfaces_[j] < interfaces[i]) {
      changedLinks->push_back(interfaces_[j++]);
    } else {
      if (families[i] != families_[j]) changedLinks->push_back(interfaces[i]);
      ++i;
      ++j;
    }
  }
  interfaces_ = std::move(interfaces);
  families_ = std::move(families);
  shownKnown_ = known_;
  return true;
}

bool InternetRoutes::Through(int index) const {
  return std::binary_search(interfaces_.begin(), interfaces_.end(), index);
}

unsigned InternetRoutes::FamiliesThrough(int index) const {
  const auto at = std::lower_bound(interfaces_.begin(), interfaces_.end(), index);
  if (at == interfaces_.end() || *at != index) return 0;
  return families_[static_cast<std::size_t>(at - interfaces_.begin())];
}

std::vector<RuleRecord> InternetRoutes::Rules() const {
  std::vector<RuleRecord> rules = ipv4Rules_;
  rules.insert(rules.end(), ipv6Rules_.begin(), ipv6Rules_.end());
  return rules;
}

std::vector<NexthopRecord> InternetRoutes::Nexthops() const {
  std::vector<NexthopRecord> nexthops;
  nexthops.reserve(nexthops_.size());
  for (const auto& [id, nexthop] : nexthops_) nexthops.push_back(nexthop);
  return nexthops;
}

}  // namespace tarnwick::netlink
