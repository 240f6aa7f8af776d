// SPDX-License-Identifier: MIT
// Arbitrary bytes as the blob data of one lookup result, through the chain
// walk and the whole report, as one List press renders an entry.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/report/network_report.h"
#include "nla/network_info.h"
#include "platform/sockets/provider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnwick::sockets::NetworkResult result;
  result.name = u"fuzz";
  result.blob = std::vector<std::uint8_t>(data, data + size);

  // Laid out as WSALookupServiceNextW hands it out, in whole query-set
  // records so that the buffer is aligned for one.
  const DWORD bytes = tarnwick::sockets::ResultBufferSize(result);
  std::vector<WSAQUERYSETW> buffer(bytes / sizeof(WSAQUERYSETW) + 1);
  tarnwick::sockets::LayOutResult(result, buffer.data());

  NetworkInfo entry;
  BuildNetworkInfo(buffer.data(), &entry);

  ReportText report;
  std::u16string cells;
  for (const auto& record : entry.blobs) {
    cells = InternetStatusText(record.get());
    cells += TypeCellText(record.get());
    AppendBlobReport(record.get(), &report);
  }
  const std::unique_ptr<WCHAR[]> text = ReportToDisplayText(report);
  return text == nullptr ? -1 : 0;
}
