// SPDX-License-Identifier: MIT
// Applying rtnetlink events and dumps to the model's tables: links and
// their device facts, default routes, and which links changed (the address
// tables are in kernel_tables_addresses.cpp).
#include "platform/netlink/kernel_tables.h"

#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>

#include "platform/netlink/rtnl_parse.h"

namespace tarnwick::netlink {
namespace {

// Keeps one entry per link, keyed by interface index and holding the device facts last queried for
// it, beside a sorted list of the links that carry a default route. Link events edit entries in
// place, while a dump replaces a whole table. A route event only raises routesNeedDump_, which
// KernelModel checks after draining events to run the dump that ends in ReplaceRoutes. Changed
// links collect in dirty_, or under allDirty_ when no per-link list is kept, until TakeDirty hands
// them over and resets both.
constexpr std::uint32_t kCandidateFlags = IFF_UP | IFF_LOWER_UP | IFF_LOOPBACK;

// What device facts depend on: a change here means asking the kernel again.
bool SameDevice(const LinkRecord& a, const LinkRecord& b) {
  return a.name == b.name && a.arpType == b.arpType && a.kind == b.kind &&
         (a.flags & kCandidateFlags) == (b.flags & kCandidateFlags);
}

}  // namespace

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
  // The length is checked before the cast, since a shorter payload would let ifi_family and
  // ifi_index be read past its end.
  if (mnl_nlmsg_get_payload_len(message) < sizeof(ifinfomsg)) return false;
  const auto* info = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message));
  // Bridge port notices (AF_BRIDGE) share the index but are not the link.
  if (info->ifi_family != AF_UNSPEC) return false;

  if (message->nlmsg_type == RTM_DELLINK) {
    const auto found = links_.find(info->ifi_index);
    if (found == links_.end()) return false;
    // Everything that needs the index comes before the erase at the end, because found->first
    // lives in the entry being erased.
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
  // Flags outside the mask do not count: if only IFF_PROMISC flips, the new record is stored but
  // no link is marked and the result is false.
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
  // This and the comparisons above must be taken before entry.link is overwritten, because old
  // refers to that same record.
  const bool moved = old.master != link.master;
  if (device || moved) {
    // Both masters are affected when a port moves from one to the other. If they are the same link
    // it is marked twice, which TakeDirty folds into one; index 0 is ignored.
    for (int master : {old.master, link.master}) ForgetDevice(master);
  }
  if (device) entry.deviceKnown = false;
  entry.link = std::move(link);
  if (relevant || moved) MarkDirty(entry.link.index);
  return relevant || moved;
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
  // Nothing in the tables has changed yet. KernelModel counts the change when ReplaceRoutes
  // reports one after the dump.
  return false;
}

void KernelTables::MarkDirty(int index) {
  if (!allDirty_) dirty_.push_back(index);
}

// A true result tells the caller that any link may have changed, including ones that are gone: the
// list then holds only links that still exist. Otherwise it holds the marked indexes, sorted and
// without repeats, and a deleted link can be among them.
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
  // Drops indexes marked before allDirty_ was set, which would otherwise show up again in the next
  // call.
  dirty_.clear();
  allDirty_ = false;
  return all;
}

const LinkRecord* KernelTables::FindLink(int index) const {
  const auto found = links_.find(index);
  return found == links_.end() ? nullptr : &found->second.link;
}

// Each flag tested here is also in kCandidateFlags, so ApplyLink marks the link whenever this
// answer could change. A flag added here has to be added there too.
bool KernelTables::IsCandidateLink(int index) const {
  const auto found = links_.find(index);
  if (found == links_.end()) return false;
  const std::uint32_t flags = found->second.link.flags;
  return (flags & IFF_UP) && (flags & IFF_LOWER_UP) && !(flags & IFF_LOOPBACK);
}

void KernelTables::ForgetDevice(int index) {
  if (index == 0) return;
  if (const auto found = links_.find(index); found != links_.end()) {
    found->second.deviceKnown = false;
    MarkDirty(index);
  }
}

// The binary search relies on ReplaceRoutes having sorted the list.
bool KernelTables::CarriesDefaultRoute(int index) const {
  return std::binary_search(defaultRouteInterfaces_.begin(), defaultRouteInterfaces_.end(),
                            index);
}

void KernelTables::ReplaceLinks(std::vector<LinkRecord> links) {
  std::map<int, LinkEntry> fresh;
  for (LinkRecord& link : links) {
    LinkEntry& entry = fresh[link.index];
    const auto old = links_.find(link.index);
    // Facts already queried survive a resync only if the link still looks like the same device;
    // otherwise deviceKnown stays unset and Device asks again.
    if (old != links_.end() && old->second.deviceKnown && SameDevice(old->second.link, link)) {
      entry.device = old->second.device;
      entry.deviceKnown = true;
    }
    entry.link = std::move(link);
  }
  links_ = std::move(fresh);
  allDirty_ = true;
}

bool KernelTables::ReplaceRoutes(std::vector<int> defaultRouteInterfaces, bool known) {
  std::sort(defaultRouteInterfaces.begin(), defaultRouteInterfaces.end());
  // Repeats would look like changes below: {2, 2} against {2} leaves one 2 in the symmetric
  // difference.
  defaultRouteInterfaces.erase(
      std::unique(defaultRouteInterfaces.begin(), defaultRouteInterfaces.end()),
      defaultRouteInterfaces.end());
  // Cleared before the early return and also after a failed dump, or CatchUp would dump the routes
  // again on every call.
  routesNeedDump_ = false;
  if (defaultRouteInterfaces == defaultRouteInterfaces_ && known == routesKnown_) return false;
  if (known != routesKnown_) allDirty_ = true;
  // The links that gained or lost a default route.
  std::vector<int> changed;
  // Both lists must be sorted. With {2, 3} before and {3, 5} now, links 2 and 5 are marked and 3
  // is left alone.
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

// Queries on first use and then answers from the entry until deviceKnown is cleared. A link that
// is not in the table is queried each time and nothing is kept.
DeviceInfo KernelTables::Device(const LinkRecord& link, DeviceQuery& devices) {
  const auto found = links_.find(link.index);
  if (found == links_.end()) return devices.Query(link);
  LinkEntry& entry = found->second;
  if (!entry.deviceKnown) {
    // Asks with the stored record, not the caller's, so the cached facts match the link that
    // SameDevice later compares against.
    entry.device = devices.Query(entry.link);
    entry.deviceKnown = true;
  }
  return entry.device;
}

}  // namespace tarnwick::netlink
