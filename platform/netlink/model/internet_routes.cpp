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

namespace {

// What the kernel tells routes apart by.
bool SameKey(const RouteRecord& a, const RouteRecord& b) {
  return a.family == b.family && a.table == b.table &&
         a.destinationLength == b.destinationLength && a.destination == b.destination &&
         a.tos == b.tos && a.priority == b.priority;
}

// An IPv6 route the kernel joins to others of its key as the hops of one
// multipath route (rt6_qualify_for_ecmp): through a gateway, not through
// a nexthop object. Router advertisements' own routes never join, but the
// record does not tell them from a route given `proto ra` by hand.
bool MayJoin(const RouteRecord& route) {
  return route.nexthop == 0 && (route.hasGateway || route.outputInterfaces.size() > 1);
}

bool HasHop(const std::vector<int>& hops, int hop) {
  return std::find(hops.begin(), hops.end(), hop) != hops.end();
}

// `hops` has every hop of `part`, each as often.
bool HoldsHops(std::vector<int> hops, const std::vector<int>& part) {
  for (int hop : part) {
    const auto at = std::find(hops.begin(), hops.end(), hop);
    if (at == hops.end()) return false;
    hops.erase(at);
  }
  return true;
}

// The hops of an IPv6 multipath route in a dump's order, from the event
// that told it whole after hops joined it. The kernel keeps a route's hops
// in a ring, new ones before the first: a dump starts at the first, the
// event at the hop that came (a whole multipath route added: at its
// first). So the dump's order is the ring turned to start with the hops
// held before (`held`). False where no turn does, or turns that differ do.
bool InDumpOrder(const std::vector<int>& told, const std::vector<int>& held,
                 std::vector<int>* out) {
  bool found = false;
  for (std::size_t turn = 0; turn < told.size(); ++turn) {
    std::vector<int> turned(told.begin() + static_cast<std::ptrdiff_t>(turn), told.end());
    turned.insert(turned.end(), told.begin(), told.begin() + static_cast<std::ptrdiff_t>(turn));
    if (!std::equal(held.begin(), held.end(), turned.begin())) continue;
    if (found && turned != *out) return false;
    *out = std::move(turned);
    found = true;
  }
  return found;
}

}  // namespace

bool InternetRoutes::Keeps(const RouteRecord& route) { return DecidesInternet(route); }

bool InternetRoutes::MayKeep(const RouteHeader& header) {
  return MayDecideInternet(header.family, header.type, header.destinationLength);
}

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

namespace {

// A route as the rule holds it: through a nexthop object its devices and
// gateway are the object's (what the kernel tells beside it changes
// silently with the object or its group).
RouteRecord Held(const RouteRecord& route) {
  RouteRecord held = route;
  if (held.nexthop != 0) {
    held.outputInterfaces.clear();
    held.hasGateway = false;
    held.gateway = {};
  }
  return held;
}

}  // namespace

bool InternetRoutes::Leaves(const RouteRecord& route, int link) const {
  std::vector<int> links;
  OutputsOf(route, &links);
  return std::find(links.begin(), links.end(), link) != links.end();
}

void InternetRoutes::RouteEvent(const RouteRecord& told, bool deleted, bool replace,
                                bool append) {
  const RouteRecord route = Held(told);
  if (!MayTouchInternet(route)) return;
  if (route.family == AF_INET6) {
    Ipv6RouteEvent(route, deleted, replace);
    return;
  }
  const auto sameKey = [&](const RouteRecord& held) { return SameKey(held, route); };
  const auto first = std::find_if(routes_.begin(), routes_.end(), sameKey);
  const auto held = std::find(routes_.begin(), routes_.end(), route);
  if (deleted) {
    if (held == routes_.end()) return;
    routes_.erase(held);
    stale_ = true;
    return;
  }
  const bool kept = Keeps(route);
  if (first != routes_.end() && replace) {
    if (kept) {
      *first = route;
    } else {
      routes_.erase(first);  // a type the lookup does not read in its place
    }
    stale_ = true;
    return;
  }
  if (!kept || held != routes_.end()) return;
  if (first == routes_.end()) {
    routes_.push_back(route);
  } else if (append) {
    const auto last = std::find_if(routes_.rbegin(), routes_.rend(), sameKey);
    routes_.insert(last.base(), route);
  } else {
    routes_.insert(first, route);  // prepended
  }
  stale_ = true;
}

void InternetRoutes::Ipv6RouteEvent(const RouteRecord& route, bool deleted, bool replace) {
  const RouteTable table{route.family, route.table};
  const auto sameKey = [&](const RouteRecord& held) { return SameKey(held, route); };
  const auto multipath = [&](const RouteRecord& held) {
    return sameKey(held) && held.nexthop == 0 && held.outputInterfaces.size() > 1;
  };
  const bool hops = route.nexthop == 0 && route.outputInterfaces.size() > 1;
  const auto held = std::find(routes_.begin(), routes_.end(), route);
  if (deleted) {
    if (held != routes_.end()) {
      routes_.erase(held);
      stale_ = true;
      return;
    }
    if (route.nexthop != 0 || route.outputInterfaces.empty()) return;
    // A key has one multipath route: every route that may join one joins
    // the first. Without one: the route of its key through that hop, held
    // with a field or two the event tells otherwise.
    const auto from = std::find_if(routes_.begin(), routes_.end(), multipath);
    if (from == routes_.end()) {
      const auto alone = std::find_if(routes_.begin(), routes_.end(), [&](const RouteRecord& r) {
        return sameKey(r) && r.nexthop == 0 && r.outputInterfaces == route.outputInterfaces;
      });
      if (alone == routes_.end()) return;
      routes_.erase(alone);
      stale_ = true;
      return;
    }
    std::vector<int>& left = from->outputInterfaces;
    if (hops) {
      // The whole of it, told in another order.
      if (left.size() == route.outputInterfaces.size() && HoldsHops(left, route.outputInterfaces)) {
        routes_.erase(from);
        stale_ = true;
      }
      return;
    }
    // One hop, told alone. Which of two through one link went, the event
    // does not say (the record holds no hop's gateway): read again.
    const int hop = route.outputInterfaces[0];
    if (!HasHop(left, hop)) return;
    if (std::count(left.begin(), left.end(), hop) > 1) ReadAgain(hop, table);
    left.erase(std::find(left.begin(), left.end(), hop));
    // One hop left: the kernel tells it as a plain route (with its
    // gateway, as every hop has one), which the event does not say; its
    // link is read again.
    if (left.size() == 1) {
      from->hasGateway = true;
      ReadAgain(left[0], table);
    }
    stale_ = true;
    return;
  }
  const bool kept = Keeps(route);
  if (held != routes_.end()) return;  // told again
  if (replace) {
    // The kernel replaces the first route of its key that joins as this
    // one does (MayJoin), else the first. Beside a route of router
    // advertisements, which may not join as its record says, which one
    // went is not told: the key's links are read again.
    const auto target = routes_.begin() + (ReplaceTarget(route) - routes_.cbegin());
    if (target != routes_.end()) {
      const auto others = std::count_if(routes_.begin(), routes_.end(), sameKey);
      if (others > 1 && std::any_of(routes_.begin(), routes_.end(), [&](const RouteRecord& r) {
            return sameKey(r) && r.protocol == RTPROT_RA;
          })) {
        for (const RouteRecord& r : routes_) {
          if (!sameKey(r)) continue;
          for (int hop : r.outputInterfaces) ReadAgain(hop, table);
        }
      }
      if (kept) {
        *target = route;
      } else {
        routes_.erase(target);  // a type the lookup does not read in its place
      }
      stale_ = true;
      return;
    }
  } else if (hops) {
    // Hops that joined the multipath route of its key, or the route that
    // they joined (told whole, from the hop that came): the one route held
    // of that key that may join and whose hops it has.
    std::vector<RouteRecord>::iterator joined = routes_.end();
    int joinable = 0;
    for (auto at = routes_.begin(); at != routes_.end(); ++at) {
      if (!sameKey(*at) || !MayJoin(*at) ||
          !HoldsHops(route.outputInterfaces, at->outputInterfaces)) {
        continue;
      }
      if (joinable++ == 0) joined = at;
    }
    if (joined != routes_.end()) {
      std::vector<int> order;
      if (joinable > 1 || joined->protocol == RTPROT_RA ||
          !InDumpOrder(route.outputInterfaces, joined->outputInterfaces, &order)) {
        // Which route they joined, or in which order, is not told.
        ReadAgain(joined->outputInterfaces[0], table);
        order = route.outputInterfaces;
      }
      if (kept) {
        *joined = route;
        joined->outputInterfaces = std::move(order);
      } else {
        routes_.erase(joined);
      }
      stale_ = true;
      return;
    }
  }
  if (!kept) return;
  // A route of its own (one that joins none is told alone), after the
  // others of its key.
  const auto last = std::find_if(routes_.rbegin(), routes_.rend(), sameKey);
  if (last == routes_.rend()) {
    routes_.push_back(route);
  } else {
    routes_.insert(last.base(), route);
  }
  stale_ = true;
}

std::vector<RouteRecord>::const_iterator InternetRoutes::ReplaceTarget(
    const RouteRecord& route) const {
  const auto sameKey = [&](const RouteRecord& held) { return SameKey(held, route); };
  if (route.family == AF_INET6) {
    const auto joining = std::find_if(routes_.begin(), routes_.end(), [&](const RouteRecord& r) {
      return sameKey(r) && MayJoin(r) == MayJoin(route);
    });
    if (joining != routes_.end()) return joining;
  }
  return std::find_if(routes_.begin(), routes_.end(), sameKey);
}

bool InternetRoutes::Replaces(const RouteRecord& told, std::optional<RouteRecord>* replaced) const {
  const RouteRecord route = Held(told);
  replaced->reset();
  if (!MayTouchInternet(route)) return false;
  if (std::find(routes_.begin(), routes_.end(), route) != routes_.end()) return true;
  if (const auto target = ReplaceTarget(route); target != routes_.end()) *replaced = *target;
  return true;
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
  // it, telling neither; routes through a group that lost it stay, with
  // the other members (a group left empty goes, as the dump will tell).
  for (auto& [id, other] : nexthops_) std::erase(other.group, nexthop.id);
  nexthopsNeedDump_ = true;
  std::erase_if(routes_, [&](const RouteRecord& route) { return route.nexthop == nexthop.id; });
}

void InternetRoutes::DropRoutesWithoutNexthop() {
  std::erase_if(routes_, [&](const RouteRecord& route) {
    if (route.nexthop == 0 || nexthops_.count(route.nexthop)) return false;
    stale_ = true;
    return true;
  });
}

template <typename FateOf>
void InternetRoutes::Settle(int changed, FateOf fate) {
  // A source cleared is nothing the lookup reads: internet stays as it is.
  const std::size_t dropped = ApplyFates(routes_, fate, [&](const RouteRecord& route) {
    const RouteTable table{route.family, route.table};
    if (const int link = LinkToRead(route, changed)) {
      ReadAgain(link, table);
      return;
    }
    std::vector<int> links;
    OutputsOf(route, &links);
    for (int device : links) ReadAgain(device, table);
  });
  if (dropped > 0) stale_ = true;
}

void InternetRoutes::LinkDown(int index, bool carrierOnly, bool ipv6Silent) {
  // Nexthops on the link go with it, and the routes that use them; a group
  // loses them as members (the nexthop dump tells how).
  if (nexthopsOn_.count(index)) {
    nexthopsNeedDump_ = true;
    std::erase_if(routes_, [&](const RouteRecord& route) {
      const auto found = nexthops_.find(route.nexthop);
      if (route.nexthop == 0 || found == nexthops_.end() ||
          found->second.outputInterface != index) {
        return false;
      }
      stale_ = true;
      return true;
    });
  }
  if (carrierOnly) return;
  Settle(index, [&](const RouteRecord& route) { return AfterLinkDown(route, index, ipv6Silent); });
}

void InternetRoutes::LinkGone(int index) {
  LinkDown(index, false);
  linksToRead_.Remove(index);
  // Every route through it goes: an IPv4 multipath route whole, an IPv6
  // one loses the hop (and says so).
  std::erase_if(routes_, [&](RouteRecord& route) {
    if (route.nexthop != 0) return false;
    std::vector<int>& hops = route.outputInterfaces;
    if (std::find(hops.begin(), hops.end(), index) == hops.end()) return false;
    stale_ = true;
    if (route.family != AF_INET6) return true;
    std::erase(hops, index);
    if (hops.size() == 1) {
      // A plain route now, through its gateway (read again).
      route.hasGateway = true;
      ReadAgain(hops[0], {route.family, route.table});
    }
    return hops.empty();
  });
}

bool InternetRoutes::UsesSource(const AddressRecord& address) const {
  return std::any_of(routes_.begin(), routes_.end(),
                     [&](const RouteRecord& route) { return HasSource(route, address); });
}

void InternetRoutes::AddressRemoved(const AddressLoss& loss) {
  Settle(loss.address.index,
         [&](const RouteRecord& route) { return AfterAddressLoss(route, loss); });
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
  if (known) {
    for (const RouteRecord& route : routes) {
      if (Keeps(route)) routes_.push_back(Held(route));
    }
  }
  known_ = known;
  linksToRead_.Clear();
  stale_ = true;
}

void InternetRoutes::ReplaceRoutesThrough(int link, const std::set<RouteTable>& tables,
                                          const std::vector<RouteRecord>& routes) {
  const auto read = [&](const RouteRecord& route) {
    return tables.count({route.family, route.table}) && Leaves(route, link);
  };
  std::erase_if(routes_, read);
  for (const RouteRecord& told : routes) {
    const RouteRecord route = Held(told);
    if (Keeps(route) && read(route) &&
        std::find(routes_.begin(), routes_.end(), route) == routes_.end()) {
      routes_.push_back(route);
    }
  }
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
  DropRoutesWithoutNexthop();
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
