// SPDX-License-Identifier: MIT
// Applying rtnetlink events and dumps to the model's tables.
#include "platform/netlink/kernel_tables.h"

#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "platform/netlink/logical_networks.h"
#include "platform/netlink/rtnl_parse.h"

namespace tarnwick::netlink {
namespace {

constexpr std::uint32_t kCandidateFlags = IFF_UP | IFF_LOWER_UP | IFF_LOOPBACK;

bool IsSecondary(const AddressRecord& address) { return address.flags & IFA_F_SECONDARY; }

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

// What device facts depend on: a change here means asking the kernel again.
bool SameDevice(const LinkRecord& a, const LinkRecord& b) {
  return a.name == b.name && a.arpType == b.arpType && a.kind == b.kind &&
         (a.flags & kCandidateFlags) == (b.flags & kCandidateFlags);
}

}  // namespace

std::size_t KernelTables::AddressKeyHash::operator()(const AddressKey& key) const {
  std::uint64_t words[2];
  std::memcpy(words, key.address.data(), sizeof words);
  std::size_t h = std::hash<std::uint64_t>{}(words[0] * 0x9E3779B97F4A7C15ull ^ words[1]);
  h ^= std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(key.index) << 16) |
                                  (static_cast<std::uint64_t>(key.family) << 8) |
                                  key.prefixLength) +
       0x9E3779B9u + (h << 6) + (h >> 2);
  return h;
}

KernelTables::AddressKey KernelTables::KeyOf(const AddressRecord& address) {
  return AddressKey{address.index, address.family,
                    address.family == AF_INET ? address.prefixLength : std::uint8_t{0},
                    address.address};
}

bool KernelTables::Apply(const nlmsghdr* message) {
  switch (message->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
      return ApplyLink(message);
    case RTM_NEWADDR:
    case RTM_DELADDR:
      return ApplyAddress(message);
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
      return ApplyRoute(message);
    default:
      return false;
  }
}

bool KernelTables::ApplyLink(const nlmsghdr* message) {
  if (mnl_nlmsg_get_payload_len(message) < sizeof(ifinfomsg)) return false;
  const auto* info = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message));
  // Bridge port notices (AF_BRIDGE) share the index but are not the link.
  if (info->ifi_family != AF_UNSPEC) return false;

  if (message->nlmsg_type == RTM_DELLINK) {
    const auto found = links_.find(info->ifi_index);
    if (found == links_.end()) return false;
    if (CarriesDefaultRoute(found->first)) routesNeedDump_ = true;
    MarkDirty(found->first);
    EraseAddresses(found->first);
    links_.erase(found);
    return true;
  }

  LinkRecord link;
  if (!ParseLinkMessage(message, &link)) return false;
  const auto [at, made] = links_.try_emplace(link.index);
  LinkEntry& entry = at->second;
  if (made) {
    MarkDirty(link.index);
    entry.link = std::move(link);
    return true;
  }
  const LinkRecord& old = entry.link;
  const bool relevant = old.name != link.name || old.arpType != link.arpType ||
                        old.kind != link.kind ||
                        (old.flags & kCandidateFlags) != (link.flags & kCandidateFlags);
  // An IPv4 route through a link that goes down is removed without an event.
  if ((old.flags & IFF_UP) && !(link.flags & IFF_UP) && CarriesDefaultRoute(link.index)) {
    routesNeedDump_ = true;
  }
  // A bridge's or bond's speed follows its ports, which the master's own
  // RTM_NEWLINK does not always tell.
  const bool device = !SameDevice(old, link);
  const bool moved = old.master != link.master;
  if (device || moved) {
    for (int master : {old.master, link.master}) ForgetDevice(master);
  }
  if (device) entry.deviceKnown = false;
  entry.link = std::move(link);
  if (relevant || moved) MarkDirty(entry.link.index);
  return relevant || moved;
}

bool KernelTables::ApplyAddress(const nlmsghdr* message) {
  AddressRecord address;
  if (!ParseAddressMessage(message, &address)) return false;
  const auto found = addressIndex_.find(KeyOf(address));
  const Summary before = SummaryOf(address.index);

  if (message->nlmsg_type == RTM_DELADDR) {
    if (found == addressIndex_.end()) return false;
    // Removing an interface's IPv4 addresses can take its routes along, silently.
    if (address.family == AF_INET && CarriesDefaultRoute(address.index)) routesNeedDump_ = true;
    EraseAddress(found->second);
    addressIndex_.erase(found);
  } else if (found == addressIndex_.end()) {
    InsertAddress(address);
  } else if (address.family == AF_INET && IsSecondary(*found->second.at) &&
             !IsSecondary(address)) {
    // A secondary promoted to primary after its primary went: it moves.
    EraseAddress(found->second);
    addressIndex_.erase(found);
    InsertAddress(address);
  } else {
    CountAddress(*found->second.at, -1);
    *found->second.at = address;
    CountAddress(address, +1);
  }
  // Only what the link's network shows counts: a lifetime refresh, or a
  // second address beside the one that names the network, changes nothing.
  if (!IsCandidateLink(address.index) || SummaryOf(address.index).SameAs(before)) return false;
  MarkDirty(address.index);
  return true;
}

bool KernelTables::ApplyRoute(const nlmsghdr* message) {
  if (mnl_nlmsg_get_payload_len(message) < sizeof(rtmsg)) return false;
  const auto* info = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  if (info->rtm_dst_len != 0) return false;  // only default routes count
  RouteRecord route;
  if (!ParseRouteMessage(message, &route) || route.table != RT_TABLE_MAIN) return false;
  // Route events do not say enough to keep multipath and replaced routes
  // right; a fresh dump of the (few) default routes does.
  routesNeedDump_ = true;
  return false;
}

void KernelTables::InsertAddress(const AddressRecord& address) {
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

void KernelTables::EraseAddress(const Position& position) {
  CountAddress(*position.at, -1);
  position.list->erase(position.at);
}

void KernelTables::CountAddress(const AddressRecord& address, int delta) {
  LinkAddresses& lists = addresses_[address.index];
  auto add = [delta](std::size_t& count) { count += static_cast<std::size_t>(delta); };
  add(lists.total);
  if (IsLinkLocal(address)) add(lists.linkLocal);
  if (address.finiteLifetime) add(lists.finite);
}

bool KernelTables::Summary::SameAs(const Summary& other) const {
  auto sameAddress = [](bool a, const AddressRecord& aRecord, bool b,
                        const AddressRecord& bRecord) {
    if (!a || !b) return a == b;
    return aRecord.address == bRecord.address && aRecord.prefixLength == bRecord.prefixLength;
  };
  return sameAddress(hasIpv4, ipv4, other.hasIpv4, other.ipv4) &&
         sameAddress(hasIpv6, ipv6, other.hasIpv6, other.ipv6) &&
         any == other.any && allLinkLocal == other.allLinkLocal && finite == other.finite;
}

KernelTables::Summary KernelTables::SummaryOf(int index) const {
  Summary summary;
  const auto found = addresses_.find(index);
  if (found == addresses_.end()) return summary;
  const LinkAddresses& lists = found->second;
  const AddressList& ipv4 = lists.ipv4Primary.empty() ? lists.ipv4Secondary : lists.ipv4Primary;
  if (!ipv4.empty()) {
    summary.hasIpv4 = true;
    summary.ipv4 = ipv4.front();
  }
  // Global addresses lead the IPv6 list (the widest scope comes first).
  for (const AddressRecord& address : lists.ipv6) {
    if (Ipv6SourceScope(address) < 0xe) break;
    if (address.scope == RT_SCOPE_UNIVERSE) {
      summary.hasIpv6 = true;
      summary.ipv6 = address;
      break;
    }
  }
  summary.any = lists.total > 0;
  summary.allLinkLocal = lists.linkLocal == lists.total;
  summary.finite = lists.finite > 0;
  return summary;
}

void KernelTables::MarkDirty(int index) {
  if (!allDirty_) dirty_.push_back(index);
}

bool KernelTables::TakeDirty(std::vector<int>* links) {
  const bool all = allDirty_;
  links->clear();
  if (all) {
    for (const auto& [index, entry] : links_) links->push_back(index);
  } else {
    std::sort(dirty_.begin(), dirty_.end());
    dirty_.erase(std::unique(dirty_.begin(), dirty_.end()), dirty_.end());
    links->swap(dirty_);
  }
  dirty_.clear();
  allDirty_ = false;
  return all;
}

const LinkRecord* KernelTables::FindLink(int index) const {
  const auto found = links_.find(index);
  return found == links_.end() ? nullptr : &found->second.link;
}

bool KernelTables::IsCandidateLink(int index) const {
  const auto found = links_.find(index);
  if (found == links_.end()) return false;
  const std::uint32_t flags = found->second.link.flags;
  return (flags & IFF_UP) && (flags & IFF_LOWER_UP) && !(flags & IFF_LOOPBACK);
}

void KernelTables::EraseAddresses(int index) {
  const auto found = addresses_.find(index);
  if (found == addresses_.end()) return;
  for (AddressList* list :
       {&found->second.ipv4Primary, &found->second.ipv4Secondary, &found->second.ipv6}) {
    for (const AddressRecord& address : *list) addressIndex_.erase(KeyOf(address));
  }
  addresses_.erase(found);
}

void KernelTables::ForgetDevice(int index) {
  if (index == 0) return;
  if (const auto found = links_.find(index); found != links_.end()) {
    found->second.deviceKnown = false;
    MarkDirty(index);
  }
}

bool KernelTables::CarriesDefaultRoute(int index) const {
  return std::binary_search(defaultRouteInterfaces_.begin(), defaultRouteInterfaces_.end(),
                            index);
}

void KernelTables::ReplaceLinks(std::vector<LinkRecord> links) {
  std::map<int, LinkEntry> fresh;
  for (LinkRecord& link : links) {
    LinkEntry& entry = fresh[link.index];
    const auto old = links_.find(link.index);
    if (old != links_.end() && old->second.deviceKnown && SameDevice(old->second.link, link)) {
      entry.device = old->second.device;
      entry.deviceKnown = true;
    }
    entry.link = std::move(link);
  }
  links_ = std::move(fresh);
  allDirty_ = true;
}

void KernelTables::ReplaceAddresses(const std::vector<AddressRecord>& addresses) {
  addresses_.clear();
  addressIndex_.clear();
  // A dump comes in the kernel's order: appending keeps it.
  for (const AddressRecord& address : addresses) {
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

bool KernelTables::ReplaceRoutes(std::vector<int> defaultRouteInterfaces, bool known) {
  std::sort(defaultRouteInterfaces.begin(), defaultRouteInterfaces.end());
  defaultRouteInterfaces.erase(
      std::unique(defaultRouteInterfaces.begin(), defaultRouteInterfaces.end()),
      defaultRouteInterfaces.end());
  routesNeedDump_ = false;
  if (defaultRouteInterfaces == defaultRouteInterfaces_ && known == routesKnown_) return false;
  if (known != routesKnown_) allDirty_ = true;
  // The links that gained or lost a default route.
  std::vector<int> changed;
  std::set_symmetric_difference(defaultRouteInterfaces.begin(), defaultRouteInterfaces.end(),
                                defaultRouteInterfaces_.begin(), defaultRouteInterfaces_.end(),
                                std::back_inserter(changed));
  for (int index : changed) MarkDirty(index);
  defaultRouteInterfaces_ = std::move(defaultRouteInterfaces);
  routesKnown_ = known;
  return true;
}

KernelState KernelTables::State() const {
  KernelState state;
  state.links.reserve(links_.size());
  state.addresses.reserve(addressIndex_.size());
  for (const auto& [index, entry] : links_) {
    state.links.push_back(entry.link);
    const auto found = addresses_.find(index);
    if (found == addresses_.end()) continue;
    for (const AddressList* list :
         {&found->second.ipv4Primary, &found->second.ipv4Secondary, &found->second.ipv6}) {
      state.addresses.insert(state.addresses.end(), list->begin(), list->end());
    }
  }
  state.defaultRouteInterfaces = defaultRouteInterfaces_;
  state.routesKnown = routesKnown_;
  return state;
}

DeviceInfo KernelTables::Device(const LinkRecord& link, DeviceQuery& devices) {
  const auto found = links_.find(link.index);
  if (found == links_.end()) return devices.Query(link);
  LinkEntry& entry = found->second;
  if (!entry.deviceKnown) {
    entry.device = devices.Query(entry.link);
    entry.deviceKnown = true;
  }
  return entry.device;
}

}  // namespace tarnwick::netlink
