// SPDX-License-Identifier: MIT
// The listing as text for a terminal: the rows as a table, then the report.
#pragma once

#include <ostream>
#include <string>

#include "tools/tarnwick-cli/listing.h"

namespace tarnwick::cli {

// Columns are aligned in terminal cells; every text from the provider is
// shown through TerminalText, so no control character reaches the terminal.
void PrintTable(const Listing& listing, std::ostream& out);

// The report lines of every record of `networks`, as the dialog's report
// has them but each ended by LF and shown through TerminalText: a CR or LF
// inside a text is shown escaped and starts no line of its own.
std::string ReportForTerminal(const NetworkList& networks);

}  // namespace tarnwick::cli
