// SPDX-License-Identifier: MIT
// The networks a watch saw in its last listing, kept so that the next
// change costs what changed: each network's facts and the bytes of its
// result (result_bytes.h), and the check's states and the ports the facts
// were read with. The next listing's entries are compared with the bytes
// in place, by place from both ends while the names agree; only the
// networks whose bytes (or states, or ports) differ are read into facts
// and compared, and where networks came, went or were renamed, only the
// stretch between those ends is compared by name (CompareListings).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/tarnwick-cli/changes.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/result_bytes.h"

namespace tarnwick::cli {

struct SeenNetworks {
  std::vector<NetworkFacts> facts;  // of each entry, in the listing's order
  ResultBytesList bytes;            // of each entry
  std::optional<ReachabilityStates> reachability;
  std::map<std::string, std::vector<std::string>> ports;  // Listing::ports
};

// The networks of a first listing.
SeenNetworks SeeNetworks(const Listing& listing);

// The networks of the next listing, and in *changes what changed since
// `before` (which it takes over, facts and bytes kept where they stay);
// what CompareListings says of the facts of both listings.
SeenNetworks SeeNetworks(const Listing& listing, SeenNetworks* before,
                         std::optional<ListingChanges>* changes);

}  // namespace tarnwick::cli
