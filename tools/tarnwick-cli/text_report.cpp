// SPDX-License-Identifier: MIT
// The report for a terminal: the dialog's report lines, each shown through
// TerminalText, split where the report ends its lines and nowhere else.
#include <cstring>

#include "tools/tarnwick-cli/text.h"
#include "tools/tarnwick-cli/text_table.h"

namespace tarnwick::cli {
namespace {

// Makes every CR and LF of the record's texts '?': the same report byte for
// byte, except that its only CR LF pairs are the line ends. False when the
// texts held none, and the record is unchanged.
bool WithoutLineBreaks(NlaBlobInfo& copy) {
  bool changed = false;
  auto plain = [&](std::size_t from, std::size_t step) {
    if (step == 1) {
      // Most texts hold neither: find that out quickly.
      const void* text = copy.blob + from;
      const std::size_t size = NLA_BLOB_SIZE - from;
      if (!std::memchr(text, '\r', size) && !std::memchr(text, '\n', size)) return;
    }
    for (std::size_t at = from; at + step <= NLA_BLOB_SIZE; at += step) {
      const bool high = step == 2 && copy.blob[at + 1] != 0;
      if (!high && (copy.blob[at] == '\r' || copy.blob[at] == '\n')) {
        copy.blob[at] = '?';
        changed = true;
      }
    }
  };
  switch (ReadNlaWord(copy.blob, NLA_HEADER_TYPE_OFFSET)) {
    case NLA_RAW_DATA:
    case NLA_802_1X_LOCATION:
      plain(NLA_DATA_TEXT_OFFSET, 1);
      break;
    case NLA_INTERFACE:
      plain(NLA_INTERFACE_ADAPTER_NAME_OFFSET, 1);
      break;
    case NLA_ICS:
      plain(NLA_ICS_MACHINE_NAME_OFFSET, 2);
      break;
    default:
      break;
  }
  return changed;
}

// `report` cut into lines where `shape` (the same text with no CR LF but
// the line ends) ends them; each line shown safely, ended by LF.
void AppendLines(const ReportText& report, const ReportText& shape, std::string* out) {
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = shape.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    *out += TerminalText(std::string_view(report).substr(start, end - start));
    if (end == report.size()) break;
    *out += '\n';
    start = end + 2;
  }
}

}  // namespace

std::string ReportForTerminal(const NetworkList& networks) {
  std::string shown;
  for (const NetworkInfo& entry : networks) {
    for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
      NlaBlobInfo copy = *record;
      ReportText lines;
      AppendBlobReport(&copy, &lines);
      NlaBlobInfo shapeCopy = *record;
      if (!WithoutLineBreaks(shapeCopy)) {
        // No CR or LF in its texts: the report is its own shape.
        AppendLines(lines, lines, &shown);
        continue;
      }
      ReportText shape;
      AppendBlobReport(&shapeCopy, &shape);
      // Same length but for a conversion that differs: then every CR LF
      // counts as a line end.
      AppendLines(lines, shape.size() == lines.size() ? shape : lines, &shown);
    }
  }
  return shown;
}

}  // namespace tarnwick::cli
