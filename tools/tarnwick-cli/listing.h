// SPDX-License-Identifier: MIT
// What one press of "List Available Network" produces: the entries, the
// rows of the list view and the text of the details pane.
#pragma once

#include <string>
#include <vector>

#include "app/report/network_row.h"

namespace tarnwick::cli {

struct Listing {
  NetworkList networks;
  std::vector<NetworkRowCells> rows;  // one per entry, in the same order
  std::u16string report;
};

// Runs InitNla and EnumerateNetworks on the NLA context, then the dialog's
// row cells and report of every entry. False when the socket library or the
// lookup could not be started (the dialog's message box).
bool RunListing(Listing* listing);

}  // namespace tarnwick::cli
