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
  std::u16string report;  // empty unless asked for
};

// Runs InitNla and EnumerateNetworks on the NLA context, then the dialog's
// row cells of every entry and, with `withReport`, its report (the text
// output makes its own from the entries). False when the socket library or
// the lookup could not be started (the dialog's message box).
bool RunListing(Listing* listing, bool withReport = true);

}  // namespace tarnwick::cli
