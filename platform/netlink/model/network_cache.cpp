// SPDX-License-Identifier: MIT
// Building the model's networks again for the links that changed.
#include "platform/netlink/model/network_cache.h"

#include <algorithm>

#include "platform/netlink/model/logical_networks.h"

namespace tarnwick::netlink {

bool SameNetworks(const NetworkList& a, const NetworkList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && *a[i] != *b[i]) return false;
  }
  return true;
}

namespace {

// Past this many networks moved, the list is made again from the order
// rather than edited: each edit moves the entries behind it.
constexpr std::size_t kMostMovesEdited = 32;

}  // namespace

void NetworkCache::Reorder(const Network& network, int lowestBefore) {
  const int lowest = network.members.empty() ? 0 : *network.members.begin();
  if (lowest == lowestBefore) return;
  if (lowestBefore != 0) byLowest_.erase(lowestBefore);
  if (lowest != 0) byLowest_[lowest] = &network;
  if (list_ && moves_.size() <= kMostMovesEdited) moves_.push_back({lowestBefore, lowest});
}

void NetworkCache::RebuildList() {
  auto list = std::make_shared<NetworkList>();
  list->reserve(byLowest_.size());
  lows_.clear();
  lows_.reserve(byLowest_.size());
  for (const auto& [lowest, network] : byLowest_) {
    list->push_back(network->result);
    lows_.push_back(lowest);
  }
  // A list that comes out the same (a network left and came back) keeps
  // the old one.
  if (!list_ || !SameNetworks(*list, *list_)) list_ = std::move(list);
}

// The last list with the networks moved taken out at their old place and
// put in at their new one (by their lowest member, the list's order), and
// the touched networks' results set.
void NetworkCache::EditList(const std::set<std::string>& touched) {
  auto list = std::make_shared<NetworkList>(*list_);
  const auto at = [this](int lowest) {
    return static_cast<std::size_t>(std::lower_bound(lows_.begin(), lows_.end(), lowest) -
                                    lows_.begin());
  };
  for (const Move& move : moves_) {
    std::shared_ptr<const sockets::NetworkResult> result;
    if (move.before != 0) {
      const std::size_t i = at(move.before);
      if (i == lows_.size() || lows_[i] != move.before) return RebuildList();
      result = std::move((*list)[i]);
      list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
      lows_.erase(lows_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (move.after != 0) {
      const std::size_t i = at(move.after);
      list->insert(list->begin() + static_cast<std::ptrdiff_t>(i), std::move(result));
      lows_.insert(lows_.begin() + static_cast<std::ptrdiff_t>(i), move.after);
    }
  }
  for (const std::string& name : touched) {
    const auto found = networks_.find(name);
    if (found == networks_.end()) continue;
    const int lowest = *found->second.members.begin();
    const std::size_t i = at(lowest);
    if (i == lows_.size() || lows_[i] != lowest) return RebuildList();
    (*list)[i] = found->second.result;
  }
  if (!SameNetworks(*list, *list_)) list_ = std::move(list);
}

void NetworkCache::Leave(int index, std::set<std::string>* touched) {
  const auto found = linkNetwork_.find(index);
  if (found == linkNetwork_.end()) return;
  const std::string name = std::move(found->second);
  linkNetwork_.erase(found);
  Network& network = networks_.at(name);
  const int lowestBefore = *network.members.begin();
  network.members.erase(index);
  Reorder(network, lowestBefore);
  if (network.members.empty()) networks_.erase(name);
  touched->insert(name);
}

void NetworkCache::Join(int index, const std::string& name, std::set<std::string>* touched) {
  Network& network = networks_[name];
  const int lowestBefore = network.members.empty() ? 0 : *network.members.begin();
  network.members.insert(index);
  Reorder(network, lowestBefore);
  linkNetwork_[index] = name;
  touched->insert(name);
}

std::shared_ptr<const NetworkList> NetworkCache::Update(RtnlTables& tables,
                                                        DeviceQuery& devices) {
  try {
    return UpdateFrom(tables, devices);
  } catch (...) {
    // Out of memory half-way: the links taken as changed would be
    // forgotten. Every network is built again next time instead.
    tables.MarkAllDirty();
    list_.reset();
    throw;
  }
}

std::shared_ptr<const NetworkList> NetworkCache::UpdateFrom(RtnlTables& tables,
                                                            DeviceQuery& devices) {
  if (tables.TakeDirty(&dirty_)) {
    // Every link: start over, keeping nothing that could be stale.
    linkNetwork_.clear();
    networks_.clear();
    byLowest_.clear();
    list_.reset();
  }
  moves_.clear();
  std::set<std::string> touched;
  for (int index : dirty_) {
    Leave(index, &touched);
    const LinkRecord* link = tables.FindLink(index);
    if (!link || !tables.IsCandidateLink(index)) continue;
    const RtnlTables::Summary summary = tables.SummaryOf(index);
    Join(index, NetworkName(*link, summary.hasPrimary ? &summary.primary : nullptr), &touched);
  }

  // A network that moved changes the order, also when its result stays.
  bool changed = !list_ || !moves_.empty();
  std::vector<NetworkMember> members;
  // The links whose device facts may be asked now (new or changed ones).
  DeviceBatch batch(devices, dirty_.size());
  for (const std::string& name : touched) {
    const auto found = networks_.find(name);
    if (found == networks_.end()) {
      changed = true;  // it lost its last member
      continue;
    }
    Network& network = found->second;
    members.clear();
    std::vector<AddressPrefix> prefixes;
    std::size_t count = 0;
    for (int index : network.members) {
      if (const RtnlTables::PrefixCounts* counts = tables.PrefixesOf(index)) count += counts->size();
    }
    prefixes.reserve(count);
    for (int index : network.members) {
      if (const RtnlTables::PrefixCounts* counts = tables.PrefixesOf(index)) {
        for (const RtnlTables::PrefixCount& entry : *counts) prefixes.push_back(entry.prefix);
      }
      const RtnlTables::Summary summary = tables.SummaryOf(index);
      // The subnet that names it is the network's, also when a host
      // prefix's route gave it.
      if (summary.hasPrimary) prefixes.push_back(summary.primary);
      NetworkMember member;
      member.link = tables.FindLink(index);
      member.device = tables.Device(*member.link, devices);
      // A link-local address on its way counts already: the network is ad
      // hoc from the start, not once its duplicate address detection ends.
      member.anyAddress = summary.any || member.link->linkLocalComing;
      member.allLinkLocal = summary.allLinkLocal;
      member.managed = summary.managed;
      member.internet = tables.CarriesInternet(index);
      members.push_back(member);
    }
    std::sort(prefixes.begin(), prefixes.end());
    prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
    sockets::NetworkResult result =
        NetworkResultOf(name, members, std::move(prefixes), tables.RoutesKnown());
    if (network.result && *network.result == result) continue;
    network.result = sockets::SealedResult(std::move(result));
    changed = true;
  }
  if (!changed) return list_;
  if (!list_ || moves_.size() > kMostMovesEdited) {
    RebuildList();
  } else {
    EditList(touched);
  }
  return list_;
}

}  // namespace tarnwick::netlink
