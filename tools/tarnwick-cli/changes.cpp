// SPDX-License-Identifier: MIT
// Comparing consecutive listings, and the change descriptions.
#include "tools/tarnwick-cli/changes.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace tarnwick::cli {
namespace {

using Key = std::optional<std::string>;

// Hashed, as a watch compares listings of thousands of networks.
struct KeyHash {
  // A missing name is a key of its own and gets a fixed hash value. It stays distinct from an
  // empty string even if their hashes met, since the map compares the optionals themselves.
  std::size_t operator()(const Key& key) const {
    return key ? std::hash<std::string>{}(*key) : 0x5bd1e995u;
  }
  // The second overload lets the same functor serve Places, whose key is a name with its
  // occurrence number.
  std::size_t operator()(const std::pair<Key, int>& key) const {
    return (*this)(key.first) * 31 + static_cast<std::size_t>(key.second);
  }
};
using Counts = std::unordered_map<Key, int, KeyHash>;
using Places = std::unordered_map<std::pair<Key, int>, std::size_t, KeyHash>;

// Occurrence `n` of every name, in listing order.
Places Occurrences(std::span<const NetworkFacts> listing) {
  // Names may repeat in a listing, so a name alone cannot be the key. For the names A, B, A the
  // map holds (A, 0) at 0, (B, 0) at 1 and (A, 1) at 2.
  Places places;
  places.reserve(listing.size());
  Counts counts;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    places[{listing[i].name, counts[listing[i].name]++}] = i;
  }
  return places;
}

// The result points into `network`, so it must not outlive it or a change of its interfaces. Null
// means that no member has this name.
const InterfaceFacts* Member(const NetworkFacts& network, const std::string& name) {
  auto it = std::find_if(network.interfaces.begin(), network.interfaces.end(),
                         [&](const InterfaceFacts& member) { return member.name == name; });
  return it == network.interfaces.end() ? nullptr : &*it;
}

// Expects two states of what counts as one network; pairing them is the caller's task. A returned
// change can have every flag and list empty, when the facts differ only in something not itemised
// here, such as the order of members.
std::optional<NetworkChange> Compare(const NetworkFacts& before, const NetworkFacts& after) {
  // A portal's Location may change at every check (a session in it): not a
  // change of the network by itself.
  NetworkFacts samePortal = before;
  // With the portal evened out on a copy, one equality test covers all the other facts, and the
  // common unchanged case ends here.
  samePortal.portal = after.portal;
  if (samePortal == after) return std::nullopt;
  NetworkChange change;
  change.name = after.name;
  if (before.internet != after.internet) {
    change.internetChanged = true;
    change.internetBefore = before.internet;
    change.internetAfter = after.internet;
  }
  if (before.reachability != after.reachability) {
    change.reachabilityChanged = true;
    change.reachabilityBefore = before.reachability;
    change.reachabilityAfter = after.reachability;
  }
  if (before.connectivity != after.connectivity) {
    change.connectivityChanged = true;
    change.connectivityBefore = before.connectivity;
    change.connectivityAfter = after.connectivity;
  }
  for (const InterfaceFacts& member : after.interfaces) {
    const InterfaceFacts* was = Member(before, member.name);
    // A member new to the network is listed as joined only. Altered is for one present on both
    // sides whose facts differ.
    if (was == nullptr) change.joined.push_back(member.name);
    else if (!(*was == member)) change.altered.push_back(member.name);
  }
  for (const InterfaceFacts& member : before.interfaces) {
    if (Member(after, member.name) == nullptr) change.left.push_back(member.name);
  }
  // A member's ports, where it stays a member.
  const auto portsOf = [](const NetworkFacts& network, const std::string& member) {
    const auto found = network.ports.find(member);
    return found == network.ports.end() ? std::vector<std::string>{} : found->second;
  };
  for (const InterfaceFacts& member : after.interfaces) {
    // A member that has just joined is skipped, as its ports would only repeat the news; one that
    // left is not in `after` at all.
    if (Member(before, member.name) == nullptr) continue;
    const std::vector<std::string> was = portsOf(before, member.name);
    const std::vector<std::string> is = portsOf(after, member.name);
    for (const std::string& port : is) {
      if (std::find(was.begin(), was.end(), port) == was.end()) {
        change.portsJoined.emplace_back(member.name, port);
      }
    }
    for (const std::string& port : was) {
      if (std::find(is.begin(), is.end(), port) == is.end()) {
        change.portsLeft.emplace_back(member.name, port);
      }
    }
  }
  const auto has = [](const std::vector<std::string>& prefixes, const std::string& prefix) {
    return std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
  };
  // Prefixes are compared by presence, so a new order or a repeated prefix adds nothing to either
  // list.
  for (const std::string& prefix : after.prefixes) {
    if (!has(before.prefixes, prefix)) change.prefixesAdded.push_back(prefix);
  }
  for (const std::string& prefix : before.prefixes) {
    if (!has(after.prefixes, prefix)) change.prefixesRemoved.push_back(prefix);
  }
  return change;
}

// False when either network has no interfaces, so such a network is never taken for a renamed one.
bool ShareAnInterface(const NetworkFacts& a, const NetworkFacts& b) {
  return std::any_of(a.interfaces.begin(), a.interfaces.end(), [&](const InterfaceFacts& member) {
    return Member(b, member.name) != nullptr;
  });
}

std::string Shown(const Key& name) { return name ? *name : "(no name)"; }

// An unset flag equals neither true nor false, so the order of the tests decides: true to unset
// reads "internet lost", unset to false "internet not available", and false to unset "internet
// unknown".
std::string InternetText(const NetworkChange& change) {
  if (change.internetAfter == true) return "internet available";
  if (change.internetBefore == true) return "internet lost";
  return change.internetAfter == false ? "internet not available" : "internet unknown";
}

Json Names(const std::vector<Key>& names) {
  Json list = Json::array();
  for (const Key& name : names) list.push_back(name ? Json(*name) : Json(nullptr));
  return list;
}

// Tests whether a value is present, not what it is: an internet flag holding false becomes false
// in the output, and only an unset one becomes null.
Json Optional(const auto& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

std::optional<NetworkChange> CompareNetwork(const NetworkFacts& before, const NetworkFacts& after) {
  return Compare(before, after);
}

// Pairs the n-th occurrence of a name before with the n-th after. What finds no partner is tried
// as a rename, and only the rest is added or removed. With A, A before and A after, the second A
// is the one removed.
ListingChanges CompareListings(std::span<const NetworkFacts> before,
                               std::span<const NetworkFacts> after) {
  const auto beforePlaces = Occurrences(before);
  const auto afterPlaces = Occurrences(after);
  // The networks that went: those whose name is no longer there.
  std::vector<bool> gone(before.size(), false);
  Counts counts;
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The running count numbers the occurrences just as Occurrences does, so both sides agree on
    // which one is meant.
    gone[i] = !afterPlaces.contains({before[i].name, counts[before[i].name]++});
  }
  ListingChanges changes;
  // The numbering starts again for the other listing; counts left from the first pass would make
  // unchanged names miss their partners.
  counts.clear();
  for (const NetworkFacts& network : after) {
    auto match = beforePlaces.find({network.name, counts[network.name]++});
    if (match != beforePlaces.end()) {
      if (auto change = Compare(before[match->second], network)) {
        changes.changed.push_back(std::move(*change));
      }
      continue;
    }
    // A new name on an interface of a network that went: renamed.
    std::size_t was = 0;
    while (was < before.size() && !(gone[was] && ShareAnInterface(before[was], network))) ++was;
    // No vanished network shares an interface with this one, so it is new.
    if (was == before.size()) {
      changes.added.push_back(network.name);
      continue;
    }
    // Taking the network off the vanished ones keeps it from being reported as removed too, and
    // from serving as the origin of a second rename. When several would fit, the first in listing
    // order is taken.
    gone[was] = false;
    // The fallback is an empty change without a name, so the name is set in either case.
    NetworkChange change = Compare(before[was], network).value_or(NetworkChange{});
    change.name = network.name;
    change.renamed = true;
    change.renamedFrom = before[was].name;
    changes.changed.push_back(std::move(change));
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (gone[i]) changes.removed.push_back(before[i].name);
  }
  return changes;
}

// One line for people: networks are separated by "; " and the fields of one network by ", ", as in
// "A internet lost, va left; B added". No changes give an empty string.
std::string ChangesText(const ListingChanges& changes) {
  std::vector<std::string> parts;
  for (const NetworkChange& change : changes.changed) {
    std::vector<std::string> fields;
    if (change.renamed) fields.push_back("renamed from " + Shown(change.renamedFrom));
    if (change.internetChanged) fields.push_back(InternetText(change));
    // Every new state of the check, also one the internet flag cannot tell
    // (portal -> limited).
    if (change.reachabilityChanged) {
      fields.push_back("reachability " + change.reachabilityBefore.value_or("unknown") + " -> " +
                       change.reachabilityAfter.value_or("unknown"));
    }
    if (change.connectivityChanged) {
      // The new state comes first here, with the old one in brackets, unlike the arrow form of
      // reachability.
      fields.push_back("connectivity " + change.connectivityAfter.value_or("none") + " (was " +
                       change.connectivityBefore.value_or("none") + ")");
    }
    for (const std::string& name : change.joined) fields.push_back(name + " joined");
    for (const std::string& name : change.left) fields.push_back(name + " left");
    // A master's speed follows its ports: the port says what changed.
    const auto portsMoved = [&](const std::string& name) {
      // Both port lists hold pairs of master and port, so one lambda searches either for the
      // master's name.
      const auto of = [&](const auto& pairs) {
        return std::any_of(pairs.begin(), pairs.end(),
                           [&](const auto& pair) { return pair.first == name; });
      };
      return of(change.portsJoined) || of(change.portsLeft);
    };
    for (const auto& [master, port] : change.portsJoined) {
      fields.push_back(master + " port " + port + " joined");
    }
    for (const auto& [master, port] : change.portsLeft) {
      fields.push_back(master + " port " + port + " left");
    }
    for (const std::string& name : change.altered) {
      // The generic "changed" is dropped for a master whose ports are already named above.
      if (!portsMoved(name)) fields.push_back(name + " changed");
    }
    for (const std::string& prefix : change.prefixesAdded) {
      fields.push_back("prefix " + prefix + " added");
    }
    for (const std::string& prefix : change.prefixesRemoved) {
      fields.push_back("prefix " + prefix + " removed");
    }
    if (fields.empty()) fields.push_back("changed");  // the members' order only
    std::string part = Shown(change.name);
    for (std::size_t i = 0; i < fields.size(); ++i) part += (i == 0 ? " " : ", ") + fields[i];
    parts.push_back(std::move(part));
  }
  for (const Key& name : changes.added) parts.push_back(Shown(name) + " added");
  for (const Key& name : changes.removed) parts.push_back(Shown(name) + " removed");
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
  return text;
}

// The three top-level lists are present even when empty, while a changed network carries only the
// keys for what changed in it.
Json ChangesJson(const ListingChanges& changes) {
  Json changed = Json::array();
  for (const NetworkChange& change : changes.changed) {
    Json item = {{"name", Optional(change.name)}};
    if (change.renamed) {
      item["renamed"] = {{"from", Optional(change.renamedFrom)}, {"to", Optional(change.name)}};
    }
    if (change.internetChanged) {
      item["internet"] = {{"from", Optional(change.internetBefore)},
                          {"to", Optional(change.internetAfter)}};
    }
    if (change.reachabilityChanged) {
      item["reachability"] = {{"from", Optional(change.reachabilityBefore)},
                              {"to", Optional(change.reachabilityAfter)}};
    }
    if (change.connectivityChanged) {
      item["connectivity"] = {{"from", Optional(change.connectivityBefore)},
                              {"to", Optional(change.connectivityAfter)}};
    }
    // All three lists are written as soon as one has an entry. Unlike the text, "changed" here
    // also keeps masters whose ports moved.
    if (!change.joined.empty() || !change.left.empty() || !change.altered.empty()) {
      item["interfaces"] = {{"joined", change.joined}, {"left", change.left},
                            {"changed", change.altered}};
    }
    if (!change.portsJoined.empty() || !change.portsLeft.empty()) {
      const auto list = [](const std::vector<std::pair<std::string, std::string>>& pairs) {
        Json items = Json::array();
        for (const auto& [master, port] : pairs) {
          items.push_back({{"interface", master}, {"port", port}});
        }
        return items;
      };
      item["ports"] = {{"joined", list(change.portsJoined)}, {"left", list(change.portsLeft)}};
    }
    if (!change.prefixesAdded.empty() || !change.prefixesRemoved.empty()) {
      item["prefixes"] = {{"added", change.prefixesAdded}, {"removed", change.prefixesRemoved}};
    }
    changed.push_back(std::move(item));
  }
  return {{"added", Names(changes.added)},
          {"removed", Names(changes.removed)},
          {"changed", std::move(changed)}};
}

}  // namespace tarnwick::cli
