// SPDX-License-Identifier: MIT
// The listing as a table of rows, then the report, for a terminal.
#include "tools/tarnwick-cli/text_table.h"

#include <algorithm>
#include <array>

#include "app/report/blob_fields.h"
#include "tools/tarnwick-cli/text.h"
#include "tools/tarnwick-cli/utf8.h"

namespace tarnwick::cli {
namespace {

// The provider makes names of 8-bit interface names ("Unidentified network
// (eth0)"), and a byte that is not UTF-8 becomes U+FFFD on the way. Where
// the name holds such an interface name, as the entry's interface records
// keep it, the row shows that name's own bytes, escaped as the report does.
std::string NameCell(const NetworkInfo& entry, const std::u16string& name) {
  std::string shown = ToUtf8(name);
  if (name.find(u'\uFFFD') == std::u16string::npos) return TerminalText(shown);
  for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
    if (BlobType(record.get()) != NLA_INTERFACE) continue;
    const std::string bytes = BlobText(record.get(), NLA_INTERFACE_ADAPTER_NAME_OFFSET);
    if (IsValidUtf8(bytes)) continue;
    const std::string converted = ToUtf8(ToUtf16(bytes));
    if (const std::size_t at = shown.find(converted); at != std::string::npos) {
      shown.replace(at, converted.size(), bytes);
    }
  }
  return TerminalText(shown);
}

}  // namespace

void PrintTable(const Listing& listing, std::ostream& out) {
  using Cells = std::array<std::string, 3>;
  std::vector<Cells> lines{{"Available Networks", "Internet Status", "Type"}};
  for (std::size_t i = 0; i < listing.rows.size(); ++i) {
    const NetworkRowCells& row = listing.rows[i];
    lines.push_back({NameCell(listing.networks[i], row.name.value_or(u"")),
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
}

}  // namespace tarnwick::cli
