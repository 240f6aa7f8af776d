// SPDX-License-Identifier: MIT
// The model's address tables: each link's addresses in the kernel's own
// order, kept from dumps and RTM_NEWADDR/RTM_DELADDR events, and what they
// show in the link's network.
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/netlink/device/route_settings.h"
#include "platform/netlink/model/logical_networks.h"
#include "platform/netlink/model/rtnl_tables.h"

namespace tarnwick::netlink {
namespace {

bool IsSecondary(const AddressRecord& address) { return address.flags & IFA_F_SECONDARY; }

std::uint32_t Ipv4Key(const AddressRecord& address) {
  std::uint32_t key;
  std::memcpy(&key, address.address.data(), sizeof key);
  return key;
}

// The kernel's source-address scope of an IPv6 address: how it orders an
// interface's address list (highest first).
int Ipv6SourceScope(const AddressRecord& address) {
  const auto& a = address.address;
  if (a[0] == 0xff) return a[1] & 0x0f;                    // multicast
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return 0x2;   // link-local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return 0x5;   // site-local
  static constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 1};
  if (a == kLoopback) return 0x1;
  return 0xe;
}

}  // namespace

std::size_t RtnlTables::AddressKeyHash::operator()(const AddressKey& key) const {
  std::uint64_t words[2];
  std::memcpy(words, key.address.data(), sizeof words);
  std::size_t h = std::hash<std::uint64_t>{}(words[0] * 0x9E3779B97F4A7C15ull ^ words[1]);
  h ^= std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(key.index) << 16) |
                                  (static_cast<std::uint64_t>(key.family) << 8) |
                                  key.prefixLength) +
       0x9E3779B9u + (h << 6) + (h >> 2);
  return h;
}

RtnlTables::AddressKey RtnlTables::KeyOf(const AddressRecord& address) {
  // The kernel tells IPv4 addresses apart by local address, mask and the
  // peer's subnet; IPv6 ones by address alone.
  if (address.family != AF_INET) {
    return AddressKey{address.index, address.family, 0, address.address, {}};
  }
  return AddressKey{address.index, address.family, address.prefixLength, address.address,
                    address.hasPeer ? PrefixOf(address).address : std::array<std::uint8_t, 16>{}};
}

namespace {

// The entry of `prefix` in sorted counts, or where it would go.
template <typename Counts>
auto Find(Counts& counts, const AddressPrefix& prefix) {
  return std::lower_bound(counts.begin(), counts.end(), prefix,
                          [](const auto& entry, const AddressPrefix& p) { return entry.prefix < p; });
}

}  // namespace

bool RtnlTables::HasPrefix(int index, const AddressPrefix& prefix) const {
  const PrefixCounts* prefixes = PrefixesOf(index);
  if (!prefixes) return false;
  const auto at = Find(*prefixes, prefix);
  return at != prefixes->end() && at->prefix == prefix;
}

RtnlTables::Applied RtnlTables::ApplyAddress(const AddressRecord& address, bool deleted) {
  const bool wasCandidate = IsCandidateLink(address.index);
  const auto found = addressIndex_.find(KeyOf(address));
  const Summary before = SummaryOf(address.index);
  // The prefixes this can add or take: the record's, and the one it replaces.
  const AddressPrefix prefixes[2] = {
      PrefixOf(address), found == addressIndex_.end() ? PrefixOf(address)
                                                      : PrefixOf(*found->second.at)};
  const bool had[2] = {HasPrefix(address.index, prefixes[0]),
                       HasPrefix(address.index, prefixes[1])};
  Entry entry;
  bool routesLost = false;
  // Removing an IPv6 address can clear it as routes' source, silently.
  const auto sourced = [&] {
    return deleted && address.family == AF_INET6 &&
           (internet_.UsesSource(address) || linkRoutes_.UsesSource(address));
  };
  if (deleted || !IsUsable(address)) {
    // An address in or after failed duplicate address detection counts
    // nowhere: its announcement takes it out like a removal. One not held
    // (back in duplicate address detection) may still be a route's source.
    if (found == addressIndex_.end()) {
      return {Entry::kUnchanged, sourced() && LoseAddress(Ipv6LossOf(address, false))};
    }
    const bool localGone = localGone_.erase(KeyOf(address)) > 0;
    EraseAddress(found->second);
    addressIndex_.erase(found);
    entry = Entry::kRemoved;
    // Removing an IPv4 address can take routes along, silently.
    if (deleted && address.family == AF_INET) {
      routesLost = LoseAddress(LossOf(address));
    } else if (sourced()) {
      routesLost = LoseAddress(Ipv6LossOf(address, !localGone));
    }
  } else if (found == addressIndex_.end()) {
    InsertAddress(address);
    entry = Entry::kAdded;
  } else if (*found->second.at == address) {
    return {};
  } else if (address.family == AF_INET && IsSecondary(*found->second.at) &&
             !IsSecondary(address)) {
    // A secondary promoted to primary after its primary went: it moves.
    EraseAddress(found->second);
    addressIndex_.erase(found);
    InsertAddress(address);
    entry = Entry::kChanged;
  } else {
    CountAddress(*found->second.at, -1);
    *found->second.at = address;
    CountAddress(address, +1);
    entry = Entry::kChanged;
  }
  // Only what the link's network shows counts: a lifetime refresh, or a
  // second address in a prefix it has, changes nothing.
  const bool prefixesChanged = HasPrefix(address.index, prefixes[0]) != had[0] ||
                               HasPrefix(address.index, prefixes[1]) != had[1];
  // A container port's first own address makes it a network, its last
  // takes it back.
  const bool isCandidate = IsCandidateLink(address.index);
  if ((!wasCandidate && !isCandidate) ||
      (wasCandidate == isCandidate && !prefixesChanged && SummaryOf(address.index) == before)) {
    return {entry, routesLost};
  }
  MarkDirty(address.index);
  return {entry, true};
}

AddressLoss RtnlTables::LossOf(const AddressRecord& address) const {
  AddressLoss loss;
  loss.address = address;
  const auto found = addresses_.find(address.index);
  loss.last = found == addresses_.end() ||
              (found->second.ipv4Primary.empty() && found->second.ipv4Secondary.empty());
  // Another link holding it keeps its local route, but a VRF's port only
  // in the VRF's table: left to a read.
  const auto holders = ipv4Holders_.find(Ipv4Key(address));
  const bool held = holders != ipv4Holders_.end() && holders->second > 0;
  loss.gone = !held;
  loss.uncertain = held || InVrf(address.index);
  return loss;
}

AddressLoss RtnlTables::Ipv6LossOf(const AddressRecord& address, bool sure) const {
  AddressLoss loss;
  loss.address = address;
  loss.everyLink = KernelClearsSourcesOnEveryLink();
  // The links that still hold it, usable; a VRF anywhere decides which
  // of them count for which route.
  bool vrf = false;
  bool tentative = false;
  for (const auto& [index, entry] : links_) {
    vrf = vrf || entry.link.kind == "vrf";
    if (index == address.index) continue;
    const auto held = addressIndex_.find(AddressKey{index, AF_INET6, 0, address.address, {}});
    if (held == addressIndex_.end()) continue;
    // Optimistic: held by the model, but no holder to the kernel yet.
    if (held->second.at->flags & IFA_F_TENTATIVE) {
      tentative = true;
    } else {
      loss.holders.push_back(index);
    }
  }
  loss.gone = loss.holders.empty();
  // Removed with its link's IPv6, it leaves sources alone: after its link
  // went down, or after its local route (IPv6 disabled on the link); where
  // IPv6 does not tell the routes a link drops, that cannot be seen.
  const LinkRecord* link = FindLink(address.index);
  loss.uncertain = !sure || !link || !(link->flags & IFF_UP) || tentative ||
                   (vrf && !loss.holders.empty()) || Ipv6LinkDownIsSilent();
  return loss;
}

bool RtnlTables::LoseAddress(const AddressLoss& loss) {
  internet_.AddressRemoved(loss);
  // The routes dropped may name other links' networks.
  const std::vector<int> losing = linkRoutes_.Losing(loss);
  std::vector<Summary> before;
  for (int index : losing) before.push_back(SummaryOf(index));
  linkRoutes_.AddressLost(loss);
  const bool named = MarkChangedSummaries(losing, before);
  return UpdateInternet() || named;
}

void RtnlTables::InsertAddress(const AddressRecord& address) {
  LinkAddresses& lists = addresses_[address.index];
  AddressList* list;
  AddressList::iterator at;
  if (address.family == AF_INET6) {
    list = &lists.ipv6;
    const int scope = Ipv6SourceScope(address);
    at = std::find_if(list->begin(), list->end(),
                      [&](const AddressRecord& a) { return Ipv6SourceScope(a) <= scope; });
  } else if (IsSecondary(address)) {
    list = &lists.ipv4Secondary;
    at = list->end();
  } else {
    // After the last primary of the same or a narrower scope (host before
    // link before universe), as the kernel inserts it.
    list = &lists.ipv4Primary;
    at = list->end();
    while (at != list->begin() && std::prev(at)->scope < address.scope) --at;
  }
  at = list->insert(at, address);
  addressIndex_[KeyOf(address)] = Position{list, at};
  CountAddress(address, +1);
}

void RtnlTables::EraseAddress(const Position& position) {
  CountAddress(*position.at, -1);
  position.list->erase(position.at);
}

void RtnlTables::CountAddress(const AddressRecord& address, int delta) {
  LinkAddresses& lists = addresses_[address.index];
  auto add = [delta](std::size_t& count) { count += static_cast<std::size_t>(delta); };
  add(lists.total);
  if (address.family == AF_INET) {
    int& holders = ipv4Holders_[Ipv4Key(address)];
    holders += delta;
    if (holders == 0) ipv4Holders_.erase(Ipv4Key(address));
  }
  if (IsLinkLocal(address)) add(lists.linkLocal);
  if (ConfiguredByDhcpOrRa(address)) add(lists.managed);
  if (IsOwnAddress(address)) add(lists.own);
  const AddressPrefix prefix = PrefixOf(address);
  if (!IsShownPrefix(prefix)) return;
  const std::size_t naming = NamesByIpv6(address) ? 1 : 0;
  const std::size_t preferred = naming && !IsDeprecated(address) ? 1 : 0;
  auto at = Find(lists.prefixes, prefix);
  const bool held = at != lists.prefixes.end() && at->prefix == prefix;
  if (delta > 0) {
    if (!held) at = lists.prefixes.insert(at, PrefixCount{prefix, 0, 0, 0});
    ++at->addresses;
    at->naming += naming;
    at->preferred += preferred;
  } else if (held) {
    at->naming -= naming;
    at->preferred -= preferred;
    if (--at->addresses == 0) lists.prefixes.erase(at);
  }
}

RtnlTables::Summary RtnlTables::SummaryOf(int index, bool primary) const {
  Summary summary;
  const auto found = addresses_.find(index);
  if (found == addresses_.end()) return summary;
  const LinkAddresses& lists = found->second;
  summary.any = lists.total > 0;
  summary.allLinkLocal = lists.linkLocal == lists.total;
  summary.managed = lists.managed > 0 || linkRoutes_.Managed(index);
  if (!primary) return summary;
  // The first routable IPv4 subnet in the order that names (NamesBefore:
  // a promoted secondary keeps its subnet's place), else the lowest
  // preferred IPv6 prefix, else the lowest deprecated one, else the first
  // IPv4 link-local subnet.
  const AddressRecord* routable = nullptr;
  const AddressRecord* linkLocal = nullptr;
  for (const AddressList* list : {&lists.ipv4Primary, &lists.ipv4Secondary}) {
    for (const AddressRecord& address : *list) {
      const AddressRecord*& first = IsIpv4LinkLocal(PrefixOf(address)) ? linkLocal : routable;
      if (!first || NamesBefore(address, *first)) first = &address;
    }
  }
  const auto take = [&](const AddressPrefix& prefix) {
    summary.hasPrimary = true;
    summary.primary = prefix;
    return summary;
  };
  if (routable) return take(Named(index, PrefixOf(*routable), routable->hasPeer));
  // IPv6 prefixes follow the IPv4 ones, in order; a host prefix stands for
  // its LAN's.
  AddressPrefix firstIpv6;
  firstIpv6.ipv6 = true;
  std::optional<AddressPrefix> preferred, deprecated;
  for (auto at = Find(lists.prefixes, firstIpv6); at != lists.prefixes.end(); ++at) {
    if (at->naming == 0) continue;
    const AddressPrefix named = Named(index, at->prefix, false);
    auto& lowest = at->preferred > 0 ? preferred : deprecated;
    if (!lowest || named < *lowest) lowest = named;
  }
  if (preferred) return take(*preferred);
  if (deprecated) return take(*deprecated);
  if (linkLocal) return take(PrefixOf(*linkLocal));
  return summary;
}

bool RtnlTables::IsContainerPortLink(int index) const {
  const LinkRecord* link = FindLink(index);
  if (!link || !link->peerElsewhere) return false;
  const auto found = addresses_.find(index);
  return IsContainerPort(*link, found != addresses_.end() && found->second.own > 0);
}

AddressPrefix RtnlTables::Named(int index, const AddressPrefix& prefix, bool peer) const {
  if (peer || !IsHostPrefix(prefix)) return prefix;
  return linkRoutes_.SubnetOf(index, prefix).value_or(prefix);
}

const RtnlTables::PrefixCounts* RtnlTables::PrefixesOf(int index) const {
  const auto found = addresses_.find(index);
  return found == addresses_.end() ? nullptr : &found->second.prefixes;
}

void RtnlTables::EraseAddresses(int index) {
  const auto found = addresses_.find(index);
  if (found == addresses_.end()) return;
  for (AddressList* list :
       {&found->second.ipv4Primary, &found->second.ipv4Secondary, &found->second.ipv6}) {
    for (const AddressRecord& address : *list) {
      addressIndex_.erase(KeyOf(address));
      localGone_.erase(KeyOf(address));
      if (address.family == AF_INET && --ipv4Holders_[Ipv4Key(address)] <= 0) {
        ipv4Holders_.erase(Ipv4Key(address));
      }
    }
  }
  addresses_.erase(found);
}

void RtnlTables::ReplaceAddresses(const std::vector<AddressRecord>& addresses) {
  addresses_.clear();
  addressIndex_.clear();
  ipv4Holders_.clear();
  localGone_.clear();
  // A dump comes in the kernel's order: appending keeps it.
  for (const AddressRecord& address : addresses) {
    if (!IsUsable(address)) continue;
    const AddressKey key = KeyOf(address);
    if (addressIndex_.count(key)) continue;  // a dump that was interrupted repeats some
    LinkAddresses& lists = addresses_[address.index];
    AddressList* list = address.family == AF_INET6 ? &lists.ipv6
                        : IsSecondary(address)     ? &lists.ipv4Secondary
                                                   : &lists.ipv4Primary;
    addressIndex_[key] = Position{list, list->insert(list->end(), address)};
    CountAddress(address, +1);
  }
  allDirty_ = true;
}

}  // namespace tarnwick::netlink
