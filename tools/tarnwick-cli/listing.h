// SPDX-License-Identifier: MIT
// What one press of "List Available Network" produces: the entries (the
// outputs make the rows of the list view and the report from them, a watch
// only when it prints them).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/tarnwick-cli/network_facts.h"

namespace tarnwick::cli {

struct Listing {
  NetworkList networks;
  // keptInPlace[i]: entry i is the one in place i of the listing before,
  // taken over as it was (RunListing with that listing).
  std::vector<bool> keptInPlace;
  // The connectivity check's states as the lookup handed the networks out;
  // absent while the provider checks nothing.
  std::optional<ReachabilityStates> reachability;
  // With `list --all`: the interfaces that are container ports (the host
  // sides of containers' links), each listed as a network of its own.
  std::optional<std::set<std::string>> containerPorts;
  // The ports of each bridge, bond and team, by its name (none known: empty).
  std::map<std::string, std::vector<std::string>> ports;
};

// Whether entry `i` is a container port (`list --all`): every member is one.
bool IsContainerPort(const Listing& listing, std::size_t i);

// Runs InitNla and EnumerateNetworks on the NLA context. False when the socket library or the lookup
// could not be started (the dialog's message box; the thread's last error
// says why). Throws std::bad_alloc when a result could not be had for want
// of memory.
bool RunListing(Listing* listing);

// As RunListing, taking over the entries of `before` (the last listing,
// left without them) that stay as they were, in their places.
bool RunListing(Listing* listing, Listing* before);

}  // namespace tarnwick::cli
