// SPDX-License-Identifier: MIT
// The routes that name a host-prefix address's network and that tell DHCP
// or router advertisements configured it.
#include "platform/netlink/model/link_routes.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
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

bool LinkRoutes::Configures(const RouteRecord& route) { return ByDhcpOrRa(route); }

bool IsHostPrefix(const AddressPrefix& prefix) { return prefix.length == (prefix.ipv6 ? 128 : 32); }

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

void LinkRoutes::CountSource(const RouteRecord& route, int delta) {
  if (route.family != AF_INET || !route.hasSource) return;
  if ((sources_[route.source] += delta) <= 0) sources_.erase(route.source);
}

bool LinkRoutes::Apply(const RouteRecord& route, bool deleted, bool replace) {
  if (!Keeps(route)) {
    // A route this table does not hold may still replace one it does.
    if (replace && !deleted) needsDump_ = true;
    return false;
  }
  std::vector<RouteRecord>& routes = byLink_[route.outputInterfaces[0]];
  const auto found = std::find_if(routes.begin(), routes.end(),
                                  [&](const RouteRecord& r) { return SameRoute(r, route); });
  if (deleted) {
    if (found == routes.end()) return false;
    CountSource(*found, -1);
    routes.erase(found);
    if (routes.empty()) byLink_.erase(route.outputInterfaces[0]);
    return true;
  }
  // Which route a replacement took the place of, the event does not say.
  if (replace) needsDump_ = true;
  if (found != routes.end()) {
    if (*found == route) return false;
    CountSource(*found, -1);
    *found = route;
    CountSource(route, +1);
    return true;
  }
  routes.push_back(route);
  CountSource(route, +1);
  return true;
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
  if (changed) {
    const auto sorted = [](std::vector<RouteRecord> held) {
      std::sort(held.begin(), held.end(), [](const RouteRecord& a, const RouteRecord& b) {
        return Identity(a) < Identity(b);
      });
      return held;
    };
    for (const auto& [index, held] : fresh) {
      const auto old = byLink_.find(index);
      if (old == byLink_.end() || sorted(old->second) != sorted(held)) changed->push_back(index);
    }
    for (const auto& [index, held] : byLink_) {
      if (!fresh.count(index)) changed->push_back(index);
    }
  }
  byLink_ = std::move(fresh);
  sources_.clear();
  for (const auto& [index, held] : byLink_) {
    for (const RouteRecord& route : held) CountSource(route, +1);
  }
}

void LinkRoutes::MayHaveLost(int index) {
  if (byLink_.count(index)) needsDump_ = true;
}

void LinkRoutes::AddressRemoved(const AddressRecord& address, bool last) {
  if (address.family != AF_INET) return;
  std::array<std::uint8_t, 16> source{};
  std::copy(address.address.begin(), address.address.begin() + 4, source.begin());
  if (sources_.count(source)) {
    needsDump_ = true;
    return;
  }
  if (!last) return;
  const auto found = byLink_.find(address.index);
  if (found == byLink_.end()) return;
  for (const RouteRecord& route : found->second) {
    if (route.family == AF_INET) {
      needsDump_ = true;
      return;
    }
  }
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
