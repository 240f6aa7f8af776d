// SPDX-License-Identifier: MIT
// What a watch saw, and what changed since.
#include "tools/tarnwick-cli/seen_networks.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/tarnwick-cli/result_bytes.h"

namespace tarnwick::cli {
namespace {

using Ports = std::map<std::string, std::vector<std::string>>;

// The ports of the members that are bridges, bonds or teams (the result
// does not hold them: a port that comes or goes changes no bytes).
Ports PortsOf(const Listing& listing, const std::vector<InterfaceFacts>& members) {
  Ports ports;
  for (const InterfaceFacts& member : members) {
    if (auto found = listing.ports.find(member.name); found != listing.ports.end()) {
      ports[member.name] = found->second;
    }
  }
  return ports;
}

NetworkFacts FactsWithPorts(const Listing& listing, const NetworkInfo& entry) {
  NetworkFacts facts = FactsOf(entry, listing.reachability);
  facts.ports = PortsOf(listing, facts.interfaces);
  return facts;
}

// The keys that one of two maps lacks or whose values differ, walking
// both in their order.
template <typename Map>
std::set<std::string> DifferingKeys(const Map& a, const Map& b) {
  std::set<std::string> keys;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      keys.insert((i++)->first);
    } else if (i == a.end() || j->first < i->first) {
      keys.insert((j++)->first);
    } else {
      if (!(i->second == j->second)) keys.insert(i->first);
      ++i;
      ++j;
    }
  }
  return keys;
}

// The networks whose facts must be read again although their bytes stayed:
// those whose check state changed (by name) and those with a member whose
// ports changed; every one when the checks started or stopped.
struct Stale {
  bool all = false;
  std::set<std::string> names;
  std::set<std::string> members;

  bool operator()(const NetworkFacts& facts) const {
    if (all) return true;
    if (!names.empty() && facts.name && names.contains(*facts.name)) return true;
    return !members.empty() &&
           std::any_of(facts.interfaces.begin(), facts.interfaces.end(),
                       [&](const InterfaceFacts& member) { return members.contains(member.name); });
  }
};

// Whether a name that the stretch between the ends holds a different number
// of times before and after occurs behind it too. CompareListings pairs the
// n-th occurrence of a name with the n-th, so those behind would then pair
// across the stretch, not place by place.
bool NamesPairAcross(std::span<const NetworkFacts> before, std::span<const NetworkFacts> after,
                     std::span<const NetworkFacts> behind) {
  std::map<std::optional<std::string>, long> balance;
  for (const NetworkFacts& network : before) ++balance[network.name];
  for (const NetworkFacts& network : after) --balance[network.name];
  if (std::all_of(balance.begin(), balance.end(), [](const auto& name) { return name.second == 0; })) {
    return false;
  }
  return std::any_of(behind.begin(), behind.end(), [&](const NetworkFacts& network) {
    const auto found = balance.find(network.name);
    return found != balance.end() && found->second != 0;
  });
}

// Items [from, from + count) replaced by `with`.
template <typename T>
void Replace(std::vector<T>* items, std::size_t from, std::size_t count, std::vector<T> with) {
  const std::size_t common = std::min(count, with.size());
  const auto at = items->begin() + static_cast<std::ptrdiff_t>(from);
  std::move(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(common), at);
  const auto end = at + static_cast<std::ptrdiff_t>(common);
  if (count > common) {
    items->erase(end, end + static_cast<std::ptrdiff_t>(count - common));
  } else {
    items->insert(end, std::make_move_iterator(with.begin() + static_cast<std::ptrdiff_t>(common)),
                  std::make_move_iterator(with.end()));
  }
}

}  // namespace

SeenNetworks SeeNetworks(const Listing& listing) {
  SeenNetworks seen;
  seen.facts.reserve(listing.networks.size());
  for (const NetworkInfo& entry : listing.networks) {
    seen.bytes.Add(entry);
    seen.facts.push_back(FactsWithPorts(listing, entry));
  }
  seen.reachability = listing.reachability;
  seen.ports = listing.ports;
  return seen;
}

SeenNetworks SeeNetworks(const Listing& listing, SeenNetworks* before,
                         std::optional<ListingChanges>* changes) {
  SeenNetworks seen = std::move(*before);
  const NetworkList& entries = listing.networks;
  const std::size_t count = entries.size();
  const std::size_t was = seen.facts.size();

  Stale stale;
  stale.all = listing.reachability.has_value() != seen.reachability.has_value();
  if (!stale.all && listing.reachability) {
    stale.names = DifferingKeys(*seen.reachability, *listing.reachability);
  }
  stale.members = DifferingKeys(seen.ports, listing.ports);
  const bool someStale = stale.all || !stale.names.empty() || !stale.members.empty();

  // The ends where the names stay place by place, the front and behind,
  // each entry read once: the places whose bytes differ, by their distance
  // from that end.
  const std::size_t shorter = std::min(count, was);
  std::vector<std::size_t> differFront;
  std::vector<std::size_t> differBehind;
  const auto samePlace = [&](std::size_t i, std::size_t j, std::size_t k,
                             std::vector<std::size_t>* differ) {
    // An entry taken over from the last listing in its place has the bytes
    // kept for that place.
    const bool kept = i == j && i < listing.keptInPlace.size() && listing.keptInPlace[i];
    if (kept || HasResultBytes(entries[i], seen.bytes[j])) return true;
    if (!HasNameOf(entries[i], seen.bytes[j])) return false;
    differ->push_back(k);
    return true;
  };
  std::size_t front = 0;
  while (front < shorter && samePlace(front, front, front, &differFront)) ++front;
  std::size_t behind = 0;
  while (front + behind < shorter &&
         samePlace(count - 1 - behind, was - 1 - behind, behind, &differBehind)) {
    ++behind;
  }
  // Between them, networks came, went or were renamed: the new listing's
  // are read into facts and compared with the old by name.
  std::vector<NetworkFacts> between;
  const auto readBetween = [&] {
    for (std::size_t i = front + between.size(); i < count - behind; ++i) {
      between.push_back(FactsWithPorts(listing, entries[i]));
    }
  };
  readBetween();
  const std::span<const NetworkFacts> old(seen.facts);
  if (behind > 0 && NamesPairAcross(old.subspan(front, was - behind - front), between,
                                    old.subspan(was - behind))) {
    behind = 0;
    differBehind.clear();
    readBetween();
  }

  // Entry i of the new listing in the place j of the old, with its name:
  // read again when its bytes differ or its facts are stale.
  const auto compare = [&](std::size_t i, std::size_t j, bool same,
                           std::vector<NetworkChange>* into) {
    if (same && !stale(seen.facts[j])) return;
    NetworkFacts facts = FactsWithPorts(listing, entries[i]);
    if (!same) seen.bytes.Set(j, entries[i]);
    if (auto change = CompareNetwork(seen.facts[j], facts)) into->push_back(std::move(*change));
    seen.facts[j] = std::move(facts);
  };
  // The places of one end in the new listing's order, k from that end.
  const auto compareEnd = [&](std::size_t places, const std::vector<std::size_t>& differ,
                              auto&& at, std::vector<NetworkChange>* into) {
    if (!someStale) {
      for (std::size_t k : differ) compare(at(k).first, at(k).second, false, into);
      return;
    }
    for (std::size_t k = 0; k < places; ++k) {
      compare(at(k).first, at(k).second, !std::binary_search(differ.begin(), differ.end(), k),
              into);
    }
  };
  ListingChanges found;
  compareEnd(front, differFront, [](std::size_t k) { return std::pair{k, k}; }, &found.changed);
  // Those behind are said after the stretch, nearest the end last.
  std::vector<NetworkChange> behindChanged;
  std::reverse(differBehind.begin(), differBehind.end());
  for (std::size_t& k : differBehind) k = behind - 1 - k;
  compareEnd(behind, differBehind,
             [&](std::size_t k) { return std::pair{count - behind + k, was - behind + k}; },
             &behindChanged);
  const std::size_t gone = was - behind - front;
  if (gone > 0 || !between.empty()) {
    ListingChanges named = CompareListings(old.subspan(front, gone), between);
    std::move(named.changed.begin(), named.changed.end(), std::back_inserter(found.changed));
    found.added = std::move(named.added);
    found.removed = std::move(named.removed);
    seen.bytes.Replace(front, gone, std::span(entries).subspan(front, between.size()));
    Replace(&seen.facts, front, gone, std::move(between));
  }
  std::move(behindChanged.begin(), behindChanged.end(), std::back_inserter(found.changed));

  if (stale.all || !stale.names.empty()) seen.reachability = listing.reachability;
  if (!stale.members.empty()) seen.ports = listing.ports;
  *changes = std::move(found);
  return seen;
}

}  // namespace tarnwick::cli
