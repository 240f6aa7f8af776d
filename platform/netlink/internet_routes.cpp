// SPDX-License-Identifier: MIT
// Which links carry internet: the routes that cover the internet in the
// tables ordinary traffic reaches, through links or nexthop objects, and
// when to dump routes and nexthops again.
#include "platform/netlink/internet_routes.h"

#include <linux/fib_rules.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>

namespace tarnwick::netlink {
namespace {

struct Prefix {
  std::array<std::uint8_t, 16> bytes{};
  int length = 0;
};

// The internet's addresses per family, and the longest piece of them that
// the rule reads: longer routes are subnets, not a way to the internet.
constexpr Prefix kIpv4Internet{{}, 0};
constexpr Prefix kIpv6Internet{{0x20}, 3};
constexpr int kIpv4LongestPiece = 8;
constexpr int kIpv6LongestPiece = 16;

bool IsInet(std::uint8_t family) { return family == AF_INET || family == AF_INET6; }
const Prefix& InternetOf(std::uint8_t family) {
  return family == AF_INET ? kIpv4Internet : kIpv6Internet;
}
int LongestPieceOf(std::uint8_t family) {
  return family == AF_INET ? kIpv4LongestPiece : kIpv6LongestPiece;
}

bool Bit(const Prefix& prefix, int bit) {
  return (prefix.bytes[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
}

// `outer` holds every address of `inner`.
bool Contains(const Prefix& outer, const Prefix& inner) {
  if (outer.length > inner.length) return false;
  for (int bit = 0; bit < outer.length; ++bit) {
    if (Bit(outer, bit) != Bit(inner, bit)) return false;
  }
  return true;
}

Prefix HalfOf(const Prefix& prefix, bool upper) {
  Prefix half = prefix;
  if (upper) {
    half.bytes[static_cast<std::size_t>(prefix.length / 8)] |=
        static_cast<std::uint8_t>(0x80u >> (prefix.length % 8));
  }
  half.length = prefix.length + 1;
  return half;
}

// The pieces together hold every address of `target`.
bool Covers(const std::vector<Prefix>& pieces, const Prefix& target, int longest) {
  bool inside = false;
  for (const Prefix& piece : pieces) {
    if (Contains(piece, target)) return true;
    inside = inside || Contains(target, piece);
  }
  if (!inside || target.length >= longest) return false;
  return Covers(pieces, HalfOf(target, false), longest) &&
         Covers(pieces, HalfOf(target, true), longest);
}

Prefix DestinationOf(const RouteRecord& route) {
  return {route.destination, route.destinationLength};
}

// A route that may be a piece of the internet, whatever its type.
bool MayBePiece(const RouteRecord& route) {
  if (!IsInet(route.family) || route.destinationLength > LongestPieceOf(route.family)) {
    return false;
  }
  const Prefix destination = DestinationOf(route);
  const Prefix& internet = InternetOf(route.family);
  return Contains(internet, destination) || Contains(destination, internet);
}

enum class Match { kNone, kSome, kAll };

// The kernel's rules where it has no policy routing, or none are left.
std::vector<RuleRecord> DefaultRules(std::uint8_t family) {
  std::vector<RuleRecord> rules(3);
  const std::pair<std::uint32_t, std::uint32_t> defaults[] = {
      {0, RT_TABLE_LOCAL}, {32766, RT_TABLE_MAIN}, {32767, RT_TABLE_DEFAULT}};
  for (std::size_t i = 0; i < rules.size(); ++i) {
    rules[i].family = family;
    rules[i].priority = defaults[i].first;
    rules[i].action = FR_ACT_TO_TBL;
    rules[i].table = defaults[i].second;
  }
  return rules;
}

}  // namespace

bool InternetRoutes::Keeps(const RouteRecord& route) {
  return route.type == RTN_UNICAST && MayBePiece(route);
}

bool InternetRoutes::CarriesOrdinaryTraffic(const RuleRecord& rule) {
  Match match = Match::kAll;
  const auto narrow = [&](bool applies, Match to) {
    if (applies) match = std::min(match, to);
  };
  // Selectors that some ordinary packets pass.
  narrow(rule.sourceLength != 0 || rule.destinationLength != 0 || rule.tos != 0 ||
             rule.uidRange || rule.ipProtocol != 0 || rule.portRanges || rule.otherSelectors > 0,
         Match::kSome);
  // Selectors that none passes: a mark (ordinary packets carry mark 0), a
  // device, a VRF, a tunnel. A local packet's input interface is lo.
  narrow((rule.fwmark & rule.fwmask) != 0, Match::kNone);
  narrow(!rule.inputInterface.empty() && rule.inputInterface != "lo", Match::kNone);
  narrow(!rule.outputInterface.empty() || rule.l3mdev || rule.tunnelId != 0, Match::kNone);
  if (rule.invert) {
    match = match == Match::kAll ? Match::kNone : match == Match::kNone ? Match::kAll : match;
  }
  return match == Match::kAll;
}

std::map<std::uint32_t, std::int32_t> InternetRoutes::Reached(
    const std::vector<RuleRecord>& rules) const {
  std::map<std::uint32_t, std::int32_t> reached;
  const std::vector<RuleRecord> defaults =
      rules.empty() ? DefaultRules(AF_UNSPEC) : std::vector<RuleRecord>{};
  for (const RuleRecord& rule : rules.empty() ? defaults : rules) {
    if (!CarriesOrdinaryTraffic(rule)) continue;
    if (rule.action == FR_ACT_BLACKHOLE || rule.action == FR_ACT_UNREACHABLE ||
        rule.action == FR_ACT_PROHIBIT) {
      break;  // nothing after it sees ordinary traffic
    }
    // A goto or nop passes on; a goto may skip rules, which are taken as
    // reached all the same. (suppress_ifgroup is not read: its routes count.)
    if (rule.action != FR_ACT_TO_TBL || rule.table == RT_TABLE_UNSPEC) continue;
    const auto [at, made] = reached.try_emplace(rule.table, rule.suppressPrefixLength);
    if (!made) at->second = std::min(at->second, rule.suppressPrefixLength);
  }
  return reached;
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

bool InternetRoutes::UsesNexthop(const RouteRecord& route,
                                 const std::vector<std::uint32_t>& ids) const {
  return route.nexthop != 0 && std::find(ids.begin(), ids.end(), route.nexthop) != ids.end();
}

void InternetRoutes::RouteEvent(const RouteRecord& route) {
  // Any type: a blackhole that replaces a unicast default removes it.
  if (route.type == RTN_LOCAL || route.type == RTN_BROADCAST || route.type == RTN_ANYCAST ||
      route.type == RTN_MULTICAST) {
    return;
  }
  if (MayBePiece(route)) routesNeedDump_ = true;
}

void InternetRoutes::RuleEvent(const RuleRecord& rule, bool deleted) {
  if (!IsInet(rule.family)) return;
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
    const auto ipv4 = Reached(ipv4Rules_);
    const auto ipv6 = Reached(ipv6Rules_);
    // Each link's pieces of the internet, per family.
    std::map<std::pair<int, std::uint8_t>, std::vector<Prefix>> pieces;
    std::vector<int> links;
    for (const RouteRecord& route : routes_) {
      const auto& reached = route.family == AF_INET ? ipv4 : ipv6;
      const auto table = reached.find(route.table);
      if (table == reached.end() || route.destinationLength <= table->second) continue;
      links.clear();
      OutputsOf(route, &links);
      for (int link : links) pieces[{link, route.family}].push_back(DestinationOf(route));
    }
    for (const auto& [key, prefixes] : pieces) {
      if (Covers(prefixes, InternetOf(key.second), LongestPieceOf(key.second))) {
        carried[key.first] |= key.second == AF_INET ? kInternetIpv4 : kInternetIpv6;
      }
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
