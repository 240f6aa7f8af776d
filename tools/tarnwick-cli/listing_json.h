// SPDX-License-Identifier: MIT
// The listing as JSON for scripts (docs/tarnwick-cli-json.md).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/network_facts.h"

namespace tarnwick::cli {

// The "version" member of every document; it grows when members are added.
constexpr int kJsonVersion = 1;

using Json = nlohmann::ordered_json;

// {"version", "networks": [...], "report"}: per network the row cells as
// the dialog shows them, the typed facts and the parsed blob records.
Json ListingJson(const Listing& listing);

// A network's typed facts: "name", "interfaces", "connectivity", "internet".
Json FactsJson(const NetworkFacts& facts);

// One line, or indented with `pretty`; invalid UTF-8 in texts becomes U+FFFD.
std::string DumpJson(const Json& document, bool pretty);

}  // namespace tarnwick::cli
