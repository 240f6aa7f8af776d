// SPDX-License-Identifier: MIT
// What one press of "List Available Network" produces.
#include "tools/tarnwick-cli/listing.h"

#include "app/report/network_report.h"
#include "nla/enumerate_networks.h"
#include "nla/init_nla.h"
#include "nla/nla_context.h"

namespace tarnwick::cli {

bool RunListing(Listing* listing) {
  if (g_pNlaContext == nullptr) return false;
  g_pNlaContext->nNotifyMode = NotifyByApc;

  NetworkList networks;
  if (!InitNla(g_pNlaContext) || !EnumerateNetworks(&networks)) return false;

  // Per entry its row; per record the row's two cells (the last record's
  // values stay) and the record's report lines.
  ReportText report;
  listing->rows.clear();
  for (const NetworkInfo& entry : networks) {
    ListingRow row;
    if (entry.pwszName != nullptr) row.name = entry.pwszName;
    for (const auto& record : entry.blobs) {
      row.status = InternetStatusText(record.get());
      row.type = TypeCellText(record.get());
      AppendBlobReport(record.get(), &report);
    }
    listing->rows.push_back(std::move(row));
  }
  listing->report = ReportToDisplayText(report).get();
  return true;
}

}  // namespace tarnwick::cli
