// SPDX-License-Identifier: MIT
// The report for a terminal: the dialog's report lines as the dialog shows
// them (app/report/shown_text.h), each ended by LF.
#include "app/report/shown_text.h"
#include "tools/tarnwick-cli/text_table.h"

namespace tarnwick::cli {

std::string ReportForTerminal(const NetworkList& networks) {
  std::string shown;
  for (const NetworkInfo& entry : networks) {
    for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
      NlaBlobInfo copy = *record;
      AppendShownBlobReport(&copy, "\n", &shown);
    }
  }
  return shown;
}

}  // namespace tarnwick::cli
