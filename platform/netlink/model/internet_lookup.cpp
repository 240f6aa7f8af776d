// SPDX-License-Identifier: MIT
// The kernel's lookup for each part of the internet: the parts the routes
// and rules cut it into, and the walk through rules and tables for each.
#include "platform/netlink/model/internet_lookup.h"

#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

namespace tarnwick::netlink {
namespace {

struct Prefix {
  std::array<std::uint8_t, 16> bytes{};
  int length = 0;
};

constexpr Prefix kIpv4Internet{{}, 0};
constexpr Prefix kIpv6Internet{{0x20}, 3};
// Not the internet: "this" network, private, loopback, multicast and reserved.
constexpr Prefix kIpv4Outside[] = {{{0}, 8}, {{10}, 8}, {{127}, 8}, {{224}, 3}};
constexpr int kIpv4LongestPart = 8;
constexpr int kIpv6LongestPart = 16;

bool IsInet(std::uint8_t family) { return family == AF_INET || family == AF_INET6; }
const Prefix& InternetOf(std::uint8_t family) {
  return family == AF_INET ? kIpv4Internet : kIpv6Internet;
}
int LongestPartOf(std::uint8_t family) {
  return family == AF_INET ? kIpv4LongestPart : kIpv6LongestPart;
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

bool StrictlyInside(const Prefix& inner, const Prefix& outer) {
  return inner.length > outer.length && Contains(outer, inner);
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

Prefix DestinationOf(const RouteRecord& route) {
  return {route.destination, route.destinationLength};
}

bool OverlapsInternet(std::uint8_t family, const Prefix& prefix) {
  if (!IsInet(family) || prefix.length > LongestPartOf(family)) return false;
  const Prefix& internet = InternetOf(family);
  return Contains(internet, prefix) || Contains(prefix, internet);
}

enum class Kind { kUnicast, kEnd, kThrow, kOther };

Kind KindOf(std::uint8_t type) {
  switch (type) {
    case RTN_UNICAST:
      return Kind::kUnicast;
    case RTN_BLACKHOLE:
    case RTN_UNREACHABLE:
    case RTN_PROHIBIT:
      return Kind::kEnd;
    case RTN_THROW:
      return Kind::kThrow;
    default:
      return Kind::kOther;
  }
}

// The kernel's rules where none could be read or none are left.
std::vector<RuleRecord> DefaultRules(std::uint8_t family) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> defaults = {{0, RT_TABLE_LOCAL},
                                                                   {32766, RT_TABLE_MAIN}};
  if (family == AF_INET) defaults.emplace_back(32767, RT_TABLE_DEFAULT);
  std::vector<RuleRecord> rules(defaults.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    rules[i].family = family;
    rules[i].priority = defaults[i].first;
    rules[i].action = FR_ACT_TO_TBL;
    rules[i].table = defaults[i].second;
  }
  return rules;
}

enum class Match { kNone, kSome, kAll };

// Whether a rule matches ordinary traffic for the part `part`: every
// packet (kAll), none, or some (a user, a protocol, a port), which the
// rule cannot be said to carry and so is passed.
bool Matches(const RuleRecord& rule, const Prefix& part) {
  Match match = Match::kAll;
  const auto narrow = [&](bool applies, Match to) {
    if (applies) match = std::min(match, to);
  };
  // No source is chosen when the route is looked up: an IPv4 source
  // prefix holds that (0.0.0.0) only when it is all zeros; an IPv6 one
  // never does.
  if (rule.sourceLength != 0) {
    bool zeros = rule.family == AF_INET;
    for (int bit = 0; zeros && bit < rule.sourceLength; ++bit) {
      zeros = !Bit({rule.source, rule.sourceLength}, bit);
    }
    narrow(!zeros, Match::kNone);
  }
  // A destination as long as a part holds the part or misses it; a longer
  // one is a subnet, which no part is.
  if (rule.destinationLength != 0) {
    const Prefix destination{rule.destination, rule.destinationLength};
    narrow(rule.destinationLength > LongestPartOf(rule.family) || !Contains(destination, part),
           Match::kNone);
  }
  narrow(rule.uidRange || rule.ipProtocol != 0 || rule.portRanges || rule.otherSelectors > 0,
         Match::kSome);
  // Ordinary packets carry mark 0 and tos 0, come from lo, and are bound
  // to no device, VRF or tunnel.
  narrow(rule.tos != 0 || (rule.fwmark & rule.fwmask) != 0, Match::kNone);
  narrow(!rule.inputInterface.empty() && rule.inputInterface != "lo", Match::kNone);
  narrow(!rule.outputInterface.empty() || rule.l3mdev || rule.tunnelId != 0, Match::kNone);
  if (rule.invert) {
    match = match == Match::kAll ? Match::kNone : match == Match::kNone ? Match::kAll : match;
  }
  return match == Match::kAll;
}

class Walk {
 public:
  explicit Walk(const InternetLookup& lookup) : lookup_(lookup) {
    rules_ = lookup.rules->empty() ? DefaultRules(lookup.family) : *lookup.rules;
    for (const RouteRecord& route : *lookup.routes) {
      if (route.family != lookup.family || route.tos != 0 || !DecidesInternet(route)) continue;
      tables_[route.table].push_back(&route);
    }
    // Most specific first, then by metric, as the kernel picks; equal ones
    // in the kernel's order.
    for (auto& [table, routes] : tables_) {
      std::stable_sort(routes.begin(), routes.end(), [](const auto* a, const auto* b) {
        if (a->destinationLength != b->destinationLength) {
          return a->destinationLength > b->destinationLength;
        }
        return a->priority < b->priority;
      });
    }
  }

  void Run(std::vector<int>* links) {
    const Prefix& internet = InternetOf(lookup_.family);
    std::vector<Prefix> cuts;
    const auto cut = [&](const Prefix& prefix) {
      if (StrictlyInside(prefix, internet)) cuts.push_back(prefix);
    };
    for (const auto& [table, routes] : tables_) {
      for (const RouteRecord* route : routes) cut(DestinationOf(*route));
    }
    for (const RuleRecord& rule : rules_) {
      if (rule.destinationLength != 0 && rule.destinationLength <= LongestPartOf(lookup_.family)) {
        cut({rule.destination, rule.destinationLength});
      }
    }
    if (lookup_.family == AF_INET) {
      for (const Prefix& outside : kIpv4Outside) cut(outside);
    }
    Parts(internet, cuts, links);
    std::sort(links->begin(), links->end());
    links->erase(std::unique(links->begin(), links->end()), links->end());
  }

 private:
  // Splits `prefix` until no cut lies inside a part; looks each part up.
  void Parts(const Prefix& prefix, const std::vector<Prefix>& cuts, std::vector<int>* links) {
    if (lookup_.family == AF_INET) {
      for (const Prefix& outside : kIpv4Outside) {
        if (Contains(outside, prefix)) return;
      }
    }
    if (cuts.empty()) {
      LookUp(prefix, links);
      return;
    }
    for (bool upper : {false, true}) {
      const Prefix half = HalfOf(prefix, upper);
      std::vector<Prefix> inside;
      for (const Prefix& c : cuts) {
        if (StrictlyInside(c, half)) inside.push_back(c);
      }
      Parts(half, inside, links);
    }
  }

  // The links reached from each rule on for one part, last rule first: a
  // goto jumps forward only, so its target is worked out before it.
  void LookUp(const Prefix& part, std::vector<int>* links) {
    const std::size_t n = rules_.size();
    std::vector<std::vector<int>> from(n + 1);
    for (std::size_t i = n; i-- > 0;) {
      const RuleRecord& rule = rules_[i];
      std::vector<int>& here = from[i];
      if (!Matches(rule, part)) {
        here = from[i + 1];
        continue;
      }
      switch (rule.action) {
        case FR_ACT_TO_TBL:
          Table(rule, part, from[i + 1], &here);
          break;
        case FR_ACT_GOTO: {
          std::size_t target = i + 1;
          while (target < n && rules_[target].priority != rule.gotoTarget) ++target;
          // No rule of that priority (the kernel's unresolved goto): passed.
          here = from[target < n ? target : i + 1];
          break;
        }
        case FR_ACT_NOP:
          here = from[i + 1];
          break;
        default:
          break;  // blackhole, unreachable, prohibit: the lookup ends
      }
    }
    links->insert(links->end(), from[0].begin(), from[0].end());
  }

  // A lookup rule's table for one part; `next`: what the rules after it reach.
  void Table(const RuleRecord& rule, const Prefix& part, const std::vector<int>& next,
             std::vector<int>* out) {
    // The kernel's table 0 is the main table.
    const auto found = tables_.find(rule.table == RT_TABLE_UNSPEC ? RT_TABLE_MAIN : rule.table);
    bool passesOn = true;
    if (found != tables_.end()) {
      for (const RouteRecord* route : found->second) {
        if (!Contains(DestinationOf(*route), part)) continue;
        const Kind kind = KindOf(route->type);
        if (kind == Kind::kThrow) break;
        if (kind == Kind::kEnd || IsBlackhole(*route)) {
          passesOn = false;
          break;
        }
        if (kind != Kind::kUnicast) continue;
        // Set aside: the kernel goes on to the next rule while the route is
        // there, and takes no route of this table behind it.
        if (rule.suppressPrefixLength >= 0 &&
            route->destinationLength <= rule.suppressPrefixLength) {
          break;
        }
        if (!Reach(rule, *route, next, out)) break;
      }
    }
    // Past the last route (a miss, or every one failed) or a throw: on to
    // the next rule.
    if (passesOn) Add(next, out);
  }

  // A unicast route's links, those that suppress_ifgroup sets aside sending
  // the lookup on to the next rule (the caller adds what that reaches).
  // IPv4 sets the whole route aside by its first hop's device, IPv6 each
  // hop by its own. True when some hop is not set aside: the walk goes on
  // to what the kernel takes should the route fail.
  bool Reach(const RuleRecord& rule, const RouteRecord& route, const std::vector<int>& next,
             std::vector<int>* out) {
    std::vector<int> hops;
    Outputs(route, &hops);
    if (rule.suppressGroup < 0) {
      Add(hops, out);
      return true;
    }
    const auto inGroup = [&](int link) {
      const auto found = lookup_.groups->find(link);
      const std::uint32_t group = found == lookup_.groups->end() ? 0 : found->second;
      return group == static_cast<std::uint32_t>(rule.suppressGroup);
    };
    if (lookup_.family == AF_INET) {
      if (!hops.empty() && inGroup(hops.front())) return false;
      Add(hops, out);
      return true;
    }
    bool kept = hops.empty();
    for (int hop : hops) {
      if (inGroup(hop)) {
        Add(next, out);
      } else {
        out->push_back(hop);
        kept = true;
      }
    }
    return kept;
  }

  const NexthopRecord* Nexthop(std::uint32_t id) const {
    const auto found = lookup_.nexthops->find(id);
    return found == lookup_.nexthops->end() ? nullptr : &found->second;
  }

  // A unicast route by a blackhole nexthop, or a group of that one alone.
  bool IsBlackhole(const RouteRecord& route) const {
    if (route.type != RTN_UNICAST || route.nexthop == 0) return false;
    const NexthopRecord* nexthop = Nexthop(route.nexthop);
    if (nexthop && nexthop->group.size() == 1) nexthop = Nexthop(nexthop->group.front());
    return nexthop && nexthop->blackhole;
  }

  // The links a route leaves through, its first hop first.
  void Outputs(const RouteRecord& route, std::vector<int>* links) const {
    if (route.nexthop == 0) {
      links->insert(links->end(), route.outputInterfaces.begin(), route.outputInterfaces.end());
      return;
    }
    const auto device = [&](std::uint32_t id) {
      const NexthopRecord* nexthop = Nexthop(id);
      if (nexthop && !nexthop->blackhole && nexthop->outputInterface != 0) {
        links->push_back(nexthop->outputInterface);
      }
    };
    const NexthopRecord* nexthop = Nexthop(route.nexthop);
    if (!nexthop) return;
    if (nexthop->group.empty()) {
      device(route.nexthop);
    } else {
      for (std::uint32_t member : nexthop->group) device(member);
    }
  }

  static void Add(const std::vector<int>& links, std::vector<int>* out) {
    out->insert(out->end(), links.begin(), links.end());
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
  }

  const InternetLookup& lookup_;
  std::vector<RuleRecord> rules_;
  std::map<std::uint32_t, std::vector<const RouteRecord*>> tables_;
};

}  // namespace

bool DecidesInternet(const RouteRecord& route) {
  const Kind kind = KindOf(route.type);
  return kind != Kind::kOther && OverlapsInternet(route.family, DestinationOf(route));
}

bool MayDecideInternet(std::uint8_t family, std::uint8_t type, std::uint8_t destinationLength) {
  return KindOf(type) != Kind::kOther && IsInet(family) &&
         destinationLength <= LongestPartOf(family);
}

bool MayTouchInternet(const RouteRecord& route) {
  // Any type but the local tables' own: a blackhole that replaces a
  // unicast route removes it.
  if (route.type == RTN_LOCAL || route.type == RTN_BROADCAST || route.type == RTN_ANYCAST ||
      route.type == RTN_MULTICAST) {
    return false;
  }
  return OverlapsInternet(route.family, DestinationOf(route));
}

void LinksReachingInternet(const InternetLookup& lookup, std::vector<int>* links) {
  if (!IsInet(lookup.family)) return;
  std::vector<int> found;
  Walk(lookup).Run(&found);
  links->insert(links->end(), found.begin(), found.end());
}

}  // namespace tarnwick::netlink
