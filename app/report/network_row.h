// SPDX-License-Identifier: MIT
// The row of the network list for one entry, and the entry's report lines:
// the one listing path of the dialog and tarnwick-cli.
#pragma once

#include <optional>
#include <string>

#include "app/report/network_report.h"

// The three cells of an entry's row, as the list view shows them.
struct NetworkRowCells {
  std::optional<std::u16string> name;  // absent when the entry has no name
  std::u16string internetStatus;       // "" when the entry has no blob record
  std::u16string type;                 // "" when the entry has no blob record
};

// The entry's name, and InternetStatusText and TypeCellText of its last
// record: with several records the row ends with the last one's cells.
NetworkRowCells RowCellsOf(const NetworkInfo& entry);

// Appends the report lines of each of the entry's records, in chain order
// (AppendBlobReport, which fills the records' name slots).
void AppendEntryReport(const NetworkInfo& entry, ReportText* report);
