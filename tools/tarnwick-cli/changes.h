// SPDX-License-Identifier: MIT
// What changed between two consecutive listings: networks added, removed
// and changed, with the fields that changed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/tarnwick-cli/listing_json.h"
#include "tools/tarnwick-cli/network_facts.h"

namespace tarnwick::cli {

struct NetworkChange {
  std::optional<std::string> name;
  // The name it had, when the change renamed it (name is the new one).
  bool renamed = false;
  std::optional<std::string> renamedFrom;
  bool internetChanged = false;
  std::optional<bool> internetBefore;
  std::optional<bool> internetAfter;
  bool reachabilityChanged = false;
  std::optional<std::string> reachabilityBefore;
  std::optional<std::string> reachabilityAfter;
  bool connectivityChanged = false;
  std::optional<std::string> connectivityBefore;
  std::optional<std::string> connectivityAfter;
  std::vector<std::string> joined;   // interfaces that became members
  std::vector<std::string> left;     // members that went
  std::vector<std::string> altered;  // members whose type or speed changed
  // Ports that joined or left a member (a bridge, bond or team): {member, port}.
  std::vector<std::pair<std::string, std::string>> portsJoined;
  std::vector<std::pair<std::string, std::string>> portsLeft;
  std::vector<std::string> prefixesAdded;    // in the new listing's order
  std::vector<std::string> prefixesRemoved;  // in the old listing's order
};

struct ListingChanges {
  std::vector<NetworkChange> changed;              // in the new listing's order
  std::vector<std::optional<std::string>> added;   // in the new listing's order
  std::vector<std::optional<std::string>> removed;  // in the old listing's order

  bool Empty() const { return changed.empty() && added.empty() && removed.empty(); }
};

// What changed in one network (matched by name or renamed); none when its
// facts are the same but for a portal's redirect target.
std::optional<NetworkChange> CompareNetwork(const NetworkFacts& before, const NetworkFacts& after);

// Networks are matched by name; a name that occurs several times is matched
// occurrence by occurrence, in order. A network that appears under a new
// name with an interface of one that went is that network renamed: one
// change, not a removal and an addition.
ListingChanges CompareListings(std::span<const NetworkFacts> before,
                               std::span<const NetworkFacts> after);

// "10.0.5.0/24 internet lost, prefix 10.0.7.0/24 added; 10.0.9.0/24 added",
// "10.70.0.0/24 renamed from 2001:db8:70::/64, prefix 10.70.0.0/24 added";
// "" when nothing changed.
std::string ChangesText(const ListingChanges& changes);

// {"added": [names], "removed": [names], "changed": [{"name", and the
// fields that changed: "renamed", "internet", "reachability",
// "connectivity", "interfaces", "ports", "prefixes"}]}.
Json ChangesJson(const ListingChanges& changes);

}  // namespace tarnwick::cli
