// SPDX-License-Identifier: MIT
// The networks a watch saw in its last listing, kept so that the next
// change costs what changed: each network's facts and the bytes of its
// result (result_bytes.h). When a listing has the same names in the same
// places as the last one (the common case: an address, a route or a state
// changed), only the networks whose bytes differ are read into facts and
// compared; otherwise every network is, by name (CompareListings).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/tarnwick-cli/changes.h"
#include "tools/tarnwick-cli/listing.h"

namespace tarnwick::cli {

struct SeenNetworks {
  std::vector<NetworkFacts> facts;  // of each entry, in the listing's order
  std::vector<std::string> bytes;   // ResultBytes of each entry
  std::optional<ReachabilityStates> reachability;
};

// The networks of a first listing.
SeenNetworks SeeNetworks(const Listing& listing);

// The networks of the next listing, and in *changes what changed since
// `before` (whose facts it takes over where they stay).
SeenNetworks SeeNetworks(const Listing& listing, SeenNetworks* before,
                         std::optional<ListingChanges>* changes);

}  // namespace tarnwick::cli
