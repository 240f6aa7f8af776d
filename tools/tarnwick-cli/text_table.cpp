// SPDX-License-Identifier: MIT
// The listing as a table of rows, then the report, for a terminal.
#include "tools/tarnwick-cli/text_table.h"

#include <algorithm>
#include <array>

#include "app/report/network_row.h"
#include "tools/tarnwick-cli/name_bytes.h"
#include "tools/tarnwick-cli/text.h"

namespace tarnwick::cli {
namespace {

// The name as the report shows it: an interface name's own bytes, escaped.
std::string NameCell(const NetworkInfo& entry, const std::u16string& name) {
  return TerminalText(NameWithInterfaceBytes(entry, ToUtf8(name)));
}

}  // namespace

void PrintTable(const Listing& listing, std::ostream& out) {
  using Cells = std::array<std::string, 3>;
  std::vector<Cells> lines{{"Available Networks", "Internet Status", "Type"}};
  std::vector<NetworkRowCells> rows;
  rows.reserve(listing.networks.size());
  for (const NetworkInfo& entry : listing.networks) rows.push_back(RowCellsOf(entry));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const NetworkRowCells& row = rows[i];
    // A container port (`list --all`) says so after its name.
    std::string name = NameCell(listing.networks[i], row.name.value_or(u""));
    if (IsContainerPort(listing, i)) name += " (container port)";
    lines.push_back({std::move(name),
                     TerminalText(ToUtf8(row.internetStatus)), TerminalText(ToUtf8(row.type))});
  }
  std::array<std::size_t, 3> widths{};
  for (const Cells& cells : lines) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      widths[c] = std::max(widths[c], TerminalWidth(cells[c]));
    }
  }
  auto printLine = [&](const Cells& cells) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      line += cells[c];
      if (c + 1 < cells.size()) line.append(widths[c] - TerminalWidth(cells[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  printLine(lines[0]);
  printLine(
      {std::string(widths[0], '-'), std::string(widths[1], '-'), std::string(widths[2], '-')});
  for (std::size_t i = 1; i < lines.size(); ++i) printLine(lines[i]);
  out << "\n" << ReportForTerminal(listing.networks);
  // Where a check found a captive portal that said where to sign in.
  if (!listing.reachability) return;
  for (const NetworkRowCells& row : rows) {
    if (!row.name) continue;
    const auto state = listing.reachability->find(ToUtf8(*row.name));
    if (state == listing.reachability->end() || state->second.portal.empty()) continue;
    out << "Portal of " << TerminalText(ToUtf8(*row.name)) << ": "
        << TerminalText(state->second.portal) << "\n";
  }
}

}  // namespace tarnwick::cli
