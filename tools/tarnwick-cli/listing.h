// SPDX-License-Identifier: MIT
// What one press of "List Available Network" produces: the rows of the
// list view and the text of the details pane.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::cli {

struct ListingRow {
  std::optional<std::u16string> name;  // absent when the network has no name
  std::u16string status;               // "" when the entry has no blob record
  std::u16string type;                 // "" when the entry has no blob record
};

struct Listing {
  std::vector<ListingRow> rows;
  std::u16string report;
};

// Runs InitNla and EnumerateNetworks on the NLA context, then renders every
// entry and record in the List command's order. False when the socket
// library or the lookup could not be started (the dialog's message box).
bool RunListing(Listing* listing);

}  // namespace tarnwick::cli
