// SPDX-License-Identifier: MIT
// The listing as JSON for scripts (docs/tarnwick-cli-json.md).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/tarnwick-cli/listing.h"

namespace tarnwick::cli {

// The "version" member of every document; it grows when members are added.
constexpr int kJsonVersion = 1;

using Json = nlohmann::ordered_json;

class JsonWriter;

// {"version", "networks": [...], "report"}: per network the row cells as
// the dialog shows them, the typed facts and the parsed blob records;
// written network by network as they are walked. The listing's own report
// is not needed: the report is made entry by entry as it is written.
void WriteListingJson(const Listing& listing, JsonWriter& json);

}  // namespace tarnwick::cli
