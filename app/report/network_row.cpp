// SPDX-License-Identifier: MIT
// The row cells and report lines of one network entry.
#include "app/report/network_row.h"

NetworkRowCells RowCellsOf(const NetworkInfo& entry) {
  NetworkRowCells cells;
  if (entry.pwszName != nullptr) cells.name = entry.pwszName;
  if (!entry.blobs.empty()) {
    const NlaBlobInfo* last = entry.blobs.back().get();
    cells.internetStatus = InternetStatusText(last);
    cells.type = TypeCellText(last);
  }
  return cells;
}

void AppendEntryReport(const NetworkInfo& entry, ReportText* report) {
  for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
    AppendBlobReport(record.get(), report);
  }
}
