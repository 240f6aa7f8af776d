// SPDX-License-Identifier: MIT
// The routes that name a host-prefix address's network and that tell DHCP
// or router advertisements configured it.
#include "platform/netlink/model/link_routes.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>
#include <tuple>

namespace tarnwick::netlink {
namespace {

using sockets::AddressPrefix;

int Bits(std::uint8_t family) { return family == AF_INET6 ? 128 : 32; }

bool IsOnLink(const RouteRecord& route) { return !route.hasGateway; }

bool ByDhcpOrRa(const RouteRecord& route) {
  return route.protocol == RTPROT_DHCP || route.protocol == RTPROT_RA;
}

// Whether the route's destination covers the first `bits` of `address`.
bool Covers(const RouteRecord& route, const std::array<std::uint8_t, 16>& address) {
  for (int bit = 0; bit < route.destinationLength; ++bit) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if ((route.destination[bit / 8] & mask) != (address[bit / 8] & mask)) return false;
  }
  return true;
}

AddressPrefix PrefixOfRoute(const RouteRecord& route) {
  AddressPrefix prefix;
  prefix.ipv6 = route.family == AF_INET6;
  prefix.length = route.destinationLength;
  prefix.address = route.destination;
  return prefix;
}

// The identity of a route in the kernel, as far as this table needs it.
auto Identity(const RouteRecord& r) {
  return std::tie(r.family, r.table, r.destinationLength, r.destination, r.priority,
                  r.outputInterfaces, r.hasGateway, r.gateway);
}

bool SameRoute(const RouteRecord& a, const RouteRecord& b) { return Identity(a) == Identity(b); }

// What the kernel tells routes apart by: a replacement takes the place of
// the route with the same key.
bool SameKey(const RouteRecord& a, const RouteRecord& b) {
  return a.family == b.family && a.table == b.table &&
         a.destinationLength == b.destinationLength && a.destination == b.destination &&
         a.tos == b.tos && a.priority == b.priority;
}

// An IPv6 multipath route, told whole whenever hops join it.
bool JoinsHops(const RouteRecord& route) {
  return route.family == AF_INET6 && route.nexthop == 0 && route.outputInterfaces.size() > 1;
}

std::vector<RouteRecord> Sorted(std::vector<RouteRecord> routes) {
  std::sort(routes.begin(), routes.end(), [](const RouteRecord& a, const RouteRecord& b) {
    return Identity(a) < Identity(b);
  });
  return routes;
}

// The longest on-link route through `routes` that covers `address`, with a
// destination from 1 to `longest` bits.
const RouteRecord* Covering(const std::vector<RouteRecord>& routes, std::uint8_t family,
                            const std::array<std::uint8_t, 16>& address, int longest) {
  const RouteRecord* best = nullptr;
  for (const RouteRecord& route : routes) {
    if (route.family != family || !IsOnLink(route) || route.destinationLength == 0 ||
        route.destinationLength > longest || !Covers(route, address)) {
      continue;
    }
    if (!best || route.destinationLength > best->destinationLength) best = &route;
  }
  return best;
}

}  // namespace

bool IsHostPrefix(const AddressPrefix& prefix) { return prefix.length == (prefix.ipv6 ? 128 : 32); }

bool LinkRoutes::Configures(const RouteRecord& route) { return ByDhcpOrRa(route); }

bool LinkRoutes::Keeps(const RouteRecord& route) {
  if (route.type != RTN_UNICAST || route.table == RT_TABLE_LOCAL || route.nexthop != 0 ||
      route.outputInterfaces.size() != 1 ||
      (route.family != AF_INET && route.family != AF_INET6)) {
    return false;
  }
  // fe80::/64 on every link names nothing and is no trace of DHCP or RA.
  if (route.family == AF_INET6 && route.destinationLength >= 10 && route.destination[0] == 0xfe &&
      (route.destination[1] & 0xc0) == 0x80) {
    return false;
  }
  return IsOnLink(route) || route.destinationLength == 0 || ByDhcpOrRa(route);
}

bool LinkRoutes::MayKeep(const RouteHeader& header) {
  if (header.type != RTN_UNICAST || (header.family != AF_INET && header.family != AF_INET6)) {
    return false;
  }
  return !header.viaGateway || header.destinationLength == 0 || header.protocol == RTPROT_DHCP ||
         header.protocol == RTPROT_RA;
}

std::vector<int> LinkRoutes::Touched(const RouteRecord& route, bool replace) const {
  std::vector<int> links;
  if (Keeps(route)) links.push_back(route.outputInterfaces[0]);
  if (!replace && !JoinsHops(route)) return links;
  for (const auto& [index, routes] : byLink_) {
    const bool keyed = std::any_of(routes.begin(), routes.end(),
                                   [&](const RouteRecord& r) { return SameKey(r, route); });
    if (keyed && std::find(links.begin(), links.end(), index) == links.end()) {
      links.push_back(index);
    }
  }
  return links;
}

bool LinkRoutes::Apply(const RouteRecord& route, bool deleted, bool replace,
                       const std::optional<RouteRecord>* replaced) {
  bool changed = false;
  if (!deleted && !replace && JoinsHops(route)) {
    // An IPv6 multipath route told whole: the route of its key through a
    // gateway that hops joined is one of its hops now, and goes. Beside
    // another such route (one of router advertisements joins none, but
    // its record does not say so) which one is not told: read again.
    std::vector<std::pair<int, std::size_t>> joined;
    for (const auto& [index, routes] : byLink_) {
      if (std::find(route.outputInterfaces.begin(), route.outputInterfaces.end(), index) ==
          route.outputInterfaces.end()) {
        continue;
      }
      for (std::size_t i = 0; i < routes.size(); ++i) {
        if (SameKey(routes[i], route) && routes[i].hasGateway) joined.emplace_back(index, i);
      }
    }
    if (joined.size() > 1) {
      for (const auto& [index, i] : joined) ReadAgain(index, {route.family, route.table});
    } else if (joined.size() == 1) {
      std::vector<RouteRecord>& routes = byLink_[joined[0].first];
      if (routes[joined[0].second].protocol == RTPROT_RA) {
        ReadAgain(joined[0].first, {route.family, route.table});
      }
      routes.erase(routes.begin() + static_cast<std::ptrdiff_t>(joined[0].second));
      if (routes.empty()) byLink_.erase(joined[0].first);
      changed = true;
    }
  }
  if (replace && !deleted) {
    // It took the place of a route of its key, through whichever link: the
    // one `replaced` says, where it is told; else the one an IPv6 rule
    // picks (Ipv6Replaced). Where neither tells (this table keeps no order
    // across links, nor the routes of the key it does not name networks
    // by, one of which may be first), the links of the key's routes are
    // read again.
    std::vector<std::pair<int, std::size_t>> keyed;
    for (const auto& [index, routes] : byLink_) {
      for (std::size_t i = 0; i < routes.size(); ++i) {
        if (!SameKey(routes[i], route)) continue;
        if (replaced && (!*replaced || !SameRoute(routes[i], **replaced))) continue;
        keyed.emplace_back(index, i);
      }
    }
    if (!replaced && route.family == AF_INET6) keyed = Ipv6Replaced(route, keyed);
    if (!replaced && route.family != AF_INET6 && !keyed.empty() &&
        !(keyed.size() == 1 && SameRoute(byLink_[keyed[0].first][keyed[0].second], route))) {
      for (const auto& at : keyed) ReadAgain(at.first, {route.family, route.table});
      keyed.clear();
    }
    if (keyed.size() == 1 && !SameRoute(byLink_[keyed[0].first][keyed[0].second], route)) {
      std::vector<RouteRecord>& routes = byLink_[keyed[0].first];
      routes.erase(routes.begin() + static_cast<std::ptrdiff_t>(keyed[0].second));
      if (routes.empty()) byLink_.erase(keyed[0].first);
      changed = true;
    }
  }
  if (!Keeps(route)) return changed;
  std::vector<RouteRecord>& routes = byLink_[route.outputInterfaces[0]];
  const auto found = std::find_if(routes.begin(), routes.end(),
                                  [&](const RouteRecord& r) { return SameRoute(r, route); });
  if (deleted) {
    if (found == routes.end()) {
      if (routes.empty()) byLink_.erase(route.outputInterfaces[0]);
      return changed;
    }
    routes.erase(found);
    if (routes.empty()) byLink_.erase(route.outputInterfaces[0]);
    return true;
  }
  if (found != routes.end()) {
    if (*found == route) return changed;
    *found = route;
    return true;
  }
  routes.push_back(route);
  return true;
}

std::vector<std::pair<int, std::size_t>> LinkRoutes::Ipv6Replaced(
    const RouteRecord& route, const std::vector<std::pair<int, std::size_t>>& keyed) {
  // IPv6 replaces the first route of the key that joins others as the new
  // one does (through a gateway), else the first. A key has one route
  // through gateways (they join), which this table holds only when it has
  // one hop and names a network; where it may be one not held, the links
  // of the key's routes are read again.
  const bool joins = route.nexthop == 0 && (route.hasGateway || route.outputInterfaces.size() > 1);
  std::vector<std::pair<int, std::size_t>> same, other;
  for (const auto& at : keyed) {
    (byLink_.at(at.first)[at.second].hasGateway == joins ? same : other).push_back(at);
  }
  if (same.size() == 1) return same;
  if (same.empty() && !joins && other.size() == 1) return other;
  if (same.empty() && !joins) return {};
  for (const auto& at : keyed) ReadAgain(at.first, {route.family, route.table});
  return {};
}

bool LinkRoutes::ReplaceThrough(int link, const std::set<RouteTable>& tables,
                                const std::vector<RouteRecord>& routes) {
  const auto read = [&](const RouteRecord& route) {
    return tables.count({route.family, route.table}) > 0;
  };
  std::vector<RouteRecord> fresh;
  if (const auto held = byLink_.find(link); held != byLink_.end()) {
    std::copy_if(held->second.begin(), held->second.end(), std::back_inserter(fresh),
                 [&](const RouteRecord& route) { return !read(route); });
  }
  for (const RouteRecord& route : routes) {
    // A kernel without strict checking sends every route.
    if (!Keeps(route) || route.outputInterfaces[0] != link || !read(route)) continue;
    if (std::none_of(fresh.begin(), fresh.end(),
                     [&](const RouteRecord& r) { return SameRoute(r, route); })) {
      fresh.push_back(route);
    }
  }
  const auto held = byLink_.find(link);
  const bool changed = held == byLink_.end() ? !fresh.empty()
                                              : Sorted(held->second) != Sorted(fresh);
  if (fresh.empty()) {
    byLink_.erase(link);
  } else {
    byLink_[link] = std::move(fresh);
  }
  return changed;
}

void LinkRoutes::LinkGone(int index) {
  byLink_.erase(index);
  linksToRead_.Remove(index);
}

void LinkRoutes::Replace(const std::vector<RouteRecord>& routes, std::vector<int>* changed) {
  std::map<int, std::vector<RouteRecord>> fresh;
  for (const RouteRecord& route : routes) {
    if (!Keeps(route)) continue;
    std::vector<RouteRecord>& held = fresh[route.outputInterfaces[0]];
    // An interrupted dump may repeat a route.
    if (std::none_of(held.begin(), held.end(),
                     [&](const RouteRecord& r) { return SameRoute(r, route); })) {
      held.push_back(route);
    }
  }
  needsDump_ = false;
  linksToRead_.Clear();
  if (changed) {
    for (const auto& [index, held] : fresh) {
      const auto old = byLink_.find(index);
      if (old == byLink_.end() || Sorted(old->second) != Sorted(held)) changed->push_back(index);
    }
    for (const auto& [index, held] : byLink_) {
      if (!fresh.count(index)) changed->push_back(index);
    }
  }
  byLink_ = std::move(fresh);
}

bool LinkRoutes::LinkDown(int index, bool ipv6Silent) {
  const auto held = byLink_.find(index);
  if (held == byLink_.end()) return false;
  const std::size_t dropped = ApplyFates(
      held->second,
      [&](const RouteRecord& route) { return AfterLinkDown(route, index, ipv6Silent); },
      [&](const RouteRecord& route) { ReadAgain(index, {route.family, route.table}); });
  if (held->second.empty()) byLink_.erase(held);
  return dropped > 0;
}

std::vector<int> LinkRoutes::Losing(const AddressLoss& loss) const {
  std::vector<int> links;
  for (const auto& [index, routes] : byLink_) {
    if (std::any_of(routes.begin(), routes.end(), [&](const RouteRecord& route) {
          return AfterAddressLoss(route, loss) == Fate::kDropped;
        })) {
      links.push_back(index);
    }
  }
  return links;
}

void LinkRoutes::AddressLost(const AddressLoss& loss) {
  for (auto held = byLink_.begin(); held != byLink_.end();) {
    std::vector<RouteRecord>& routes = held->second;
    ApplyFates(
        routes, [&](const RouteRecord& route) { return AfterAddressLoss(route, loss); },
        [&](const RouteRecord& route) {
          ReadAgain(LinkToRead(route, loss.address.index), {route.family, route.table});
        });
    held = routes.empty() ? byLink_.erase(held) : std::next(held);
  }
}

bool LinkRoutes::UsesSource(const AddressRecord& address) const {
  return std::any_of(byLink_.begin(), byLink_.end(), [&](const auto& held) {
    return std::any_of(held.second.begin(), held.second.end(),
                       [&](const RouteRecord& route) { return HasSource(route, address); });
  });
}

std::optional<AddressPrefix> LinkRoutes::SubnetOf(int index, const AddressPrefix& host) const {
  const auto found = byLink_.find(index);
  if (found == byLink_.end()) return std::nullopt;
  const std::vector<RouteRecord>& routes = found->second;
  const std::uint8_t family = host.ipv6 ? AF_INET6 : AF_INET;
  const int bits = Bits(family);
  if (const RouteRecord* route = Covering(routes, family, host.address, bits - 1)) {
    return PrefixOfRoute(*route);
  }
  // The default route's gateway: the one with the lowest metric.
  const RouteRecord* gateway = nullptr;
  for (const RouteRecord& route : routes) {
    if (route.family != family || !route.hasGateway || route.destinationLength != 0) continue;
    if (!gateway || route.priority < gateway->priority) gateway = &route;
  }
  if (!gateway) return std::nullopt;
  if (host.ipv6 && gateway->gateway[0] == 0xfe && (gateway->gateway[1] & 0xc0) == 0x80) {
    return std::nullopt;  // fe80::1 is every LAN's router
  }
  if (const RouteRecord* route = Covering(routes, family, gateway->gateway, bits)) {
    return PrefixOfRoute(*route);
  }
  AddressPrefix own;
  own.ipv6 = host.ipv6;
  own.length = static_cast<std::uint8_t>(bits);
  own.address = gateway->gateway;
  return own;
}

bool LinkRoutes::Managed(int index) const {
  const auto found = byLink_.find(index);
  return found != byLink_.end() &&
         std::any_of(found->second.begin(), found->second.end(), ByDhcpOrRa);
}

std::vector<RouteRecord> LinkRoutes::Routes() const {
  std::vector<RouteRecord> all;
  for (const auto& [index, routes] : byLink_) all.insert(all.end(), routes.begin(), routes.end());
  std::sort(all.begin(), all.end(), [](const RouteRecord& a, const RouteRecord& b) {
    return Identity(a) < Identity(b);
  });
  return all;
}

}  // namespace tarnwick::netlink
