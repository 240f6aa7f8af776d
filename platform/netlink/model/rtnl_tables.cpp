// SPDX-License-Identifier: MIT
// Applying records of events and dumps to the model's tables: links and
// their device facts, routes, rules and nexthops through the internet
// rule, and which links changed (the address tables are in rtnl_tables_addresses.cpp).
#include "platform/netlink/model/rtnl_tables.h"

#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/netlink/device/route_settings.h"

namespace tarnwick::netlink {
namespace {

// Only these three bits count as a change of a link's state. A link that goes from IFF_UP |
// IFF_LOWER_UP to the same plus IFF_PROMISC compares equal under the mask, so its device facts
// stay and the flags alone do not mark it dirty.
constexpr std::uint32_t kCandidateFlags = IFF_UP | IFF_LOWER_UP | IFF_LOOPBACK;

// What device facts depend on: a change here means asking the kernel again.
bool SameDevice(const LinkRecord& a, const LinkRecord& b) {
  return a.name == b.name && a.arpType == b.arpType && a.kind == b.kind &&
         (a.flags & kCandidateFlags) == (b.flags & kCandidateFlags);
}

// Whether the facts known of the device `a` still hold for `b`: the same
// device in the same state, or one whose driver tells no speed whatever
// its flags.
bool DeviceStillKnown(const LinkRecord& a, const DeviceInfo& known, const LinkRecord& b) {
  if (SameDevice(a, b)) return true;
  return known.speedless && a.name == b.name && a.arpType == b.arpType && a.kind == b.kind;
}

}  // namespace

RtnlTables::Applied RtnlTables::Apply(const RtnlRecord& record) {
  switch (record.kind) {
    case RtnlRecord::Kind::kLink: {
      // ApplyLink returns for a new link before it works the internet links out, so the
      // UpdateInternet call below is what picks up that link's group.
      Applied applied = ApplyLink(record.link, record.deleted);
      // A link's interface group may set its routes aside (suppress_ifgroup).
      if (UpdateInternet()) applied.networks = true;
      return applied;
    }
    case RtnlRecord::Kind::kAddress:
      return ApplyAddress(record.address, record.deleted);
    case RtnlRecord::Kind::kRoute:
      return ApplyRoute(record.route, record.deleted, record.replace, record.append);
    case RtnlRecord::Kind::kRule:
      internet_.RuleEvent(record.rule, record.deleted);
      // The entry result follows the event's delete flag alone; whether the networks may have
      // changed comes from UpdateInternet.
      return {record.deleted ? Entry::kRemoved : Entry::kAdded, UpdateInternet()};
    case RtnlRecord::Kind::kNexthop:
      internet_.NexthopEvent(record.nexthop, record.deleted);
      return {record.deleted ? Entry::kRemoved : Entry::kAdded, UpdateInternet()};
  }
  return {};
}

RtnlTables::Applied RtnlTables::ApplyRoute(const RouteRecord& route, bool deleted, bool replace,
                                           bool append) {
  NoteLocalRoute(route, deleted);
  // What a replacement takes, where the internet rule holds its whole key.
  std::optional<RouteRecord> replaced;
  // Asked before RouteEvent, which applies the replacement: afterwards the route that it takes
  // could no longer be looked up.
  const bool told = replace && !deleted && internet_.Replaces(route, &replaced);
  internet_.RouteEvent(route, deleted, replace, append);
  const bool internet = UpdateInternet();
  // The links whose names or connectivity the route may change.
  const std::vector<int> touched = linkRoutes_.Touched(route, replace && !deleted);
  // Taken before linkRoutes_ applies the route, and in the order of `touched`, because
  // MarkChangedSummaries compares the two lists position by position.
  std::vector<Summary> before;
  for (int index : touched) before.push_back(SummaryOf(index));
  // Without an answer from the internet rule linkRoutes_ gets null, not an empty optional, so the
  // two cases stay apart. The summaries are compared only when Apply returns true.
  const bool named = linkRoutes_.Apply(route, deleted, replace, told ? &replaced : nullptr) &&
                     MarkChangedSummaries(touched, before);
  if (!internet && !named) return {};
  // When only the internet links moved, the entry is kUnchanged while `networks` is still true, so
  // a caller must not take kUnchanged for "nothing to rebuild".
  return {named ? (deleted ? Entry::kRemoved : Entry::kAdded) : Entry::kUnchanged, true};
}

void RtnlTables::NoteLocalRoute(const RouteRecord& route, bool deleted) {
  // Only the /128 local route through a single interface stands for one held address; any other
  // route leaves localGone_ alone.
  if (route.family != AF_INET6 || route.type != RTN_LOCAL || route.destinationLength != 128 ||
      route.outputInterfaces.size() != 1) {
    return;
  }
  // Prefix length and peer belong to IPv4 keys only, so they stay zero here; anything else would
  // miss the IPv6 address in addressIndex_.
  const AddressKey key{route.outputInterfaces[0], AF_INET6, 0, route.destination, {}};
  if (!deleted) {
    localGone_.erase(key);
  } else if (addressIndex_.count(key)) {
    localGone_.insert(key);
  }
}

bool RtnlTables::MarkChangedSummaries(const std::vector<int>& links,
                                      const std::vector<Summary>& before) {
  bool any = false;
  for (std::size_t i = 0; i < links.size(); ++i) {
    // `before` must hold the summary of links[i] at position i, from before the change. Links that
    // are no candidates are passed over even when their summary differs.
    if (!IsCandidateLink(links[i]) || SummaryOf(links[i]) == before[i]) continue;
    MarkDirty(links[i]);
    any = true;
  }
  return any;
}

// Only looks: the requests stay pending until TakeLinksToRead. A link that both sources ask for is
// listed once.
std::vector<int> RtnlTables::LinksToRead() const {
  std::vector<int> links = internet_.LinksToRead();
  for (int index : linkRoutes_.LinksToRead()) {
    if (std::find(links.begin(), links.end(), index) == links.end()) links.push_back(index);
  }
  return links;
}

std::vector<LinkRead> RtnlTables::TakeLinksToRead() {
  // Both sources may ask for the same link, in different tables; collecting them in one
  // PendingLinks brings the requests together before any is read.
  PendingLinks reads;
  for (const LinkRead& read : internet_.TakeLinksToRead()) reads.Add(read);
  for (const LinkRead& read : linkRoutes_.TakeLinksToRead()) reads.Add(read);
  return reads.Take();
}

bool RtnlTables::UpdateInternet() {
  std::vector<int> changed;
  bool all = false;
  if (!internet_.Update(&changed, &all)) return false;
  ++internetChanges_;
  // Set before the loop, so that MarkDirty queues nothing more once every link is to be built
  // again.
  if (all) allDirty_ = true;
  for (int index : changed) MarkDirty(index);
  return true;
}

RtnlTables::Applied RtnlTables::ApplyLink(const LinkRecord& link, bool deleted) {
  // Bridge port notices (AF_BRIDGE) share the index but are not the link.
  if (link.family != AF_UNSPEC) return {};

  if (deleted) {
    // A deletion of a link not held ends here, before any other table is touched. Otherwise
    // links_.erase has to come last, since the steps before it read through `found`. The index is
    // still marked dirty, so whoever takes the dirty list must expect links that FindLink no
    // longer knows.
    const auto found = links_.find(link.index);
    if (found == links_.end()) return {};
    internet_.LinkGone(found->first);
    linkRoutes_.LinkGone(found->first);
    internet_.LinkGroup(found->first, 0);
    SetMaster(found->first, found->second.link.master, 0);
    UpdateInternet();
    MarkDirty(found->first);
    EraseAddresses(found->first);
    links_.erase(found);
    return {Entry::kRemoved, true};
  }

  internet_.LinkGroup(link.index, link.group);
  const auto [at, made] = links_.try_emplace(link.index);
  LinkEntry& entry = at->second;
  if (made) {
    MarkDirty(link.index);
    entry.link = link;
    SetMaster(link.index, 0, link.master);
    // Ports may have been announced before this master, and were judged without it; now that its
    // kind is known they are looked at again.
    MarkPortsDirty(link.index);
    return {Entry::kAdded, true};
  }
  // `old` refers to the stored record itself, not to a copy. Every comparison and every use of
  // old.master must come before `entry.link = link` below; after it both sides would be equal.
  const LinkRecord& old = entry.link;
  if (old == link) return {};
  // Differences outside this list, such as the interface group, are still stored and reported as
  // kChanged, but do not by themselves mark the link dirty.
  const bool relevant = old.name != link.name || old.arpType != link.arpType ||
                        old.kind != link.kind || old.peerElsewhere != link.peerElsewhere ||
                        old.linkLocalComing != link.linkLocalComing ||
                        (old.flags & kCandidateFlags) != (link.flags & kCandidateFlags);
  // An IPv4 route through a link that goes down is removed without an
  // event, and so is a nexthop on a link that goes down or loses carrier.
  if ((old.flags & IFF_UP) && !(link.flags & IFF_UP)) {
    const bool ipv6Silent = Ipv6LinkDownIsSilent();
    internet_.LinkDown(link.index, false, ipv6Silent);
    linkRoutes_.LinkDown(link.index, ipv6Silent);
  } else if ((old.flags & IFF_LOWER_UP) && !(link.flags & IFF_LOWER_UP)) {
    internet_.LinkDown(link.index, true);
  }
  const bool internetMoved = UpdateInternet();
  // A bridge's or bond's speed follows its ports, which the master's own
  // RTM_NEWLINK does not always tell.
  const bool device = !SameDevice(old, link);
  const bool moved = old.master != link.master;
  if (device || moved) {
    // Both the master left and the one joined are asked again: a port moving from 5 to 7 clears
    // the facts of both. Master 0 means none and is ignored by ForgetDevice.
    for (int master : {old.master, link.master}) ForgetDevice(master);
  }
  if (device && !(entry.deviceKnown && DeviceStillKnown(old, entry.device, link))) {
    entry.deviceKnown = false;
  }
  if (moved) SetMaster(link.index, old.master, link.master);
  if (old.kind != link.kind) MarkPortsDirty(link.index);
  entry.link = link;
  if (relevant || moved) MarkDirty(link.index);
  return {Entry::kChanged, relevant || moved || internetMoved};
}

void RtnlTables::MarkDirty(int index) {
  // Duplicates are allowed here and removed in TakeDirty. While allDirty_ is set the list would
  // add nothing, so it does not grow.
  if (!allDirty_) dirty_.push_back(index);
}

void RtnlTables::SetMaster(int index, int from, int to) {
  if (from != 0) {
    if (const auto found = ports_.find(from); found != ports_.end()) {
      found->second.erase(index);
      // A master without ports keeps no empty set, so ports_ grows only with masters that some
      // link names.
      if (found->second.empty()) ports_.erase(found);
    }
  }
  if (to != 0) ports_[to].insert(index);
}

void RtnlTables::MarkPortsDirty(int master) {
  const auto found = ports_.find(master);
  if (found == ports_.end()) return;
  for (int port : found->second) MarkDirty(port);
}

bool RtnlTables::TakeDirty(std::vector<int>* links) {
  const bool all = allDirty_;
  links->clear();
  // This list holds the links present now. One that has gone is not in it, so on true the caller
  // has to drop whatever it keeps for links not listed.
  if (all) {
    for (const auto& [index, entry] : links_) links->push_back(index);
  } else {
    // Queued 7, 3, 7 comes out as 3, 7. The swap hands over the list and leaves the cleared one in
    // its place.
    std::sort(dirty_.begin(), dirty_.end());
    dirty_.erase(std::unique(dirty_.begin(), dirty_.end()), dirty_.end());
    links->swap(dirty_);
  }
  dirty_.clear();
  allDirty_ = false;
  return all;
}

const LinkRecord* RtnlTables::FindLink(int index) const {
  const auto found = links_.find(index);
  return found == links_.end() ? nullptr : &found->second.link;
}

std::map<std::string, std::vector<std::string>> RtnlTables::Ports() const {
  // From the links that have a master, not from every link: a host of
  // thousands of links asks this at every listing.
  std::map<std::string, std::vector<std::string>> ports;
  for (const auto& [index, members] : ports_) {
    const LinkRecord* master = FindLink(index);
    // ports_ holds every master that a link names, including VRFs and ones not seen yet; those are
    // left out here.
    if (!master || !IsLayer2Master(*master)) continue;
    for (int port : members) {
      if (const LinkRecord* link = FindLink(port)) ports[master->name].push_back(link->name);
    }
  }
  return ports;
}

bool RtnlTables::InVrf(int index) const {
  const LinkRecord* link = FindLink(index);
  const LinkRecord* master = link && link->master ? FindLink(link->master) : nullptr;
  return (link && link->kind == "vrf") || (master && master->kind == "vrf");
}

bool RtnlTables::IsCandidateLink(int index) const {
  const auto found = links_.find(index);
  if (found == links_.end()) return false;
  const LinkRecord& link = found->second.link;
  // A master not seen yet is passed as null, so the answer can change when it arrives;
  // MarkPortsDirty then has the ports judged again.
  return IsCandidate(link, link.master ? FindLink(link.master) : nullptr) &&
         (containerPorts_ || !IsContainerPortLink(index));
}

void RtnlTables::ForgetDevice(int index) {
  if (index == 0) return;
  if (const auto found = links_.find(index); found != links_.end()) {
    // Nothing is queried here: the link is marked dirty, and the next call of Device asks the
    // kernel.
    found->second.deviceKnown = false;
    MarkDirty(index);
  }
}

void RtnlTables::ReplaceLinks(std::vector<LinkRecord> links) {
  std::map<int, LinkEntry> fresh;
  internet_.ClearLinkGroups();
  for (LinkRecord& link : links) {
    internet_.LinkGroup(link.index, link.group);
    LinkEntry& entry = fresh[link.index];
    const auto old = links_.find(link.index);
    // The old entry is compared before the record is moved into the new one below. Facts carried
    // over spare a query for each unchanged link after a resync.
    if (old != links_.end() && old->second.deviceKnown &&
        DeviceStillKnown(old->second.link, old->second.device, link)) {
      entry.device = old->second.device;
      entry.deviceKnown = true;
    }
    entry.link = std::move(link);
  }
  links_ = std::move(fresh);
  ports_.clear();
  // ports_ was just cleared, so each link joins its master as if it had none before.
  for (const auto& [index, entry] : links_) SetMaster(index, 0, entry.link.master);
  allDirty_ = true;
  UpdateInternet();
}

bool RtnlTables::ReplaceRoutes(const std::vector<RouteRecord>& routes, bool known) {
  internet_.ReplaceRoutes(routes, known);
  // Names and connectivity may follow the routes of a link: those whose
  // routes changed are compared before and after.
  std::vector<int> changed;
  // Which links changed is known only after Replace, so the old routes are kept whole: summaries
  // are taken with the new routes, then the old ones are swapped in to compare. The second swap
  // puts the new routes back; leaving between the two would keep the outdated ones.
  LinkRoutes previous = linkRoutes_;
  linkRoutes_.Replace(known ? routes : std::vector<RouteRecord>{}, &changed);
  std::vector<Summary> after;
  for (int index : changed) after.push_back(SummaryOf(index));
  std::swap(previous, linkRoutes_);
  bool named = false;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (!IsCandidateLink(changed[i]) || SummaryOf(changed[i]) == after[i]) continue;
    MarkDirty(changed[i]);
    named = true;
  }
  std::swap(previous, linkRoutes_);
  const bool internet = UpdateInternet();
  return internet || named;
}

bool RtnlTables::ReplaceRoutesThrough(int link, const std::set<RouteTable>& tables,
                                      const std::vector<RouteRecord>& routes) {
  internet_.ReplaceRoutesThrough(link, tables, routes);
  const std::vector<int> links{link};
  // Has to be taken before ReplaceThrough, or the comparison would find no difference.
  const std::vector<Summary> before{SummaryOf(link)};
  const bool named =
      linkRoutes_.ReplaceThrough(link, tables, routes) && MarkChangedSummaries(links, before);
  const bool internet = UpdateInternet();
  return internet || named;
}

bool RtnlTables::ReplaceRules(const std::vector<RuleRecord>& rules, bool known) {
  internet_.ReplaceRules(rules, known);
  return UpdateInternet();
}

bool RtnlTables::ReplaceNexthops(const std::vector<NexthopRecord>& nexthops) {
  internet_.ReplaceNexthops(nexthops);
  return UpdateInternet();
}

RtnlSnapshot RtnlTables::State() const {
  RtnlSnapshot state;
  state.links.reserve(links_.size());
  state.addresses.reserve(addressIndex_.size());
  for (const auto& [index, entry] : links_) {
    state.links.push_back(entry.link);
    const auto found = addresses_.find(index);
    // A link without addresses has no entry in addresses_ and is still in the snapshot.
    if (found == addresses_.end()) continue;
    for (const AddressList* list :
         {&found->second.ipv4Primary, &found->second.ipv4Secondary, &found->second.ipv6}) {
      state.addresses.insert(state.addresses.end(), list->begin(), list->end());
    }
  }
  state.internetInterfaces = internet_.Interfaces();
  state.internetFamilies = internet_.Families();
  state.routesKnown = internet_.Known();
  state.routes = internet_.Routes();
  state.rules = internet_.Rules();
  state.nexthops = internet_.Nexthops();
  state.linkRoutes = linkRoutes_.Routes();
  return state;
}

DeviceInfo RtnlTables::Device(const LinkRecord& link, DeviceQuery& devices) {
  const auto found = links_.find(link.index);
  // A link not in the table is queried each time, with the caller's record, and nothing is kept.
  if (found == links_.end()) return devices.Query(link);
  LinkEntry& entry = found->second;
  if (!entry.deviceKnown) {
    // Asks with the stored record, not the caller's, so the kept facts match the record that later
    // events are compared with.
    entry.device = devices.Query(entry.link);
    entry.deviceKnown = true;
  }
  return entry.device;
}

}  // namespace tarnwick::netlink
