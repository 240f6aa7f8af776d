// SPDX-License-Identifier: MIT
// The report lines, row cells and display text of the network report.
#include "app/report/network_report.h"

#include <cstdio>

#include "app/report/blob_fields.h"
#include "app/report/report_line.h"

namespace {

// An ICS name in the ANSI code page: a size query, then the conversion. A
// name that cannot be converted gives an empty value.
std::string IcsNameInAnsi(const NlaBlobInfo* record, std::size_t offset) {
  const std::u16string name = BlobIcsName(record, offset);
  // Length -1 makes the count include the terminator: "LAN" gives 4 in a single-byte code page,
  // and an empty name gives 1, which ends as an empty string.
  const int size = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, converted.data(), size, nullptr, nullptr) !=
      size) {
    return {};
  }
  converted.resize(static_cast<std::size_t>(size) - 1);  // the terminator
  return converted;
}

LONG AsSigned(DWORD word) { return static_cast<LONG>(word); }

}  // namespace

// The slot only receives string literals, so nothing is allocated here and nothing has to be
// freed.
const char* ConnectivityTypeName(NlaBlobInfo* record) {
  switch (FirstDataWord(record)) {
    case NLA_NETWORK_AD_HOC:
      record->pszConnectivityTypeName = "AD hoc network";
      break;
    case NLA_NETWORK_MANAGED:
      record->pszConnectivityTypeName = "Managed Network";
      break;
    case NLA_NETWORK_UNMANAGED:
      record->pszConnectivityTypeName = "Unmanaged Network";
      break;
    case NLA_NETWORK_UNKNOWN:
      record->pszConnectivityTypeName = "Unknown Network";
      break;
    // The slot keeps what it held, possibly null, so callers test the result before printing it.
    default:
      break;
  }
  return record->pszConnectivityTypeName;
}

LPCWSTR InternetStatusText(const NlaBlobInfo* record) {
  return SecondDataWord(record) == NLA_INTERNET_YES ? u"Internet is available"
                                                    : u"Internet is not available";
}

// The same meaning sits in different data words of the two blob types, so the header type has to
// be checked before either word is read.
LONG BlobTypeNumber(const NlaBlobInfo* record) {
  switch (BlobType(record)) {
    case NLA_INTERFACE:
      return AsSigned(FirstDataWord(record));
    case NLA_ICS:
      return AsSigned(SecondDataWord(record));
    default:
      return 0;
  }
}

std::u16string TypeCellText(const NlaBlobInfo* record) {
  char digits[16];
  // The longest result, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
  const int length = std::snprintf(digits, sizeof digits, "%d", BlobTypeNumber(record));
  return std::u16string(digits, digits + length);
}

// The internet, ICS state, speed and type lines are always written; the others depend on the blob
// type or on a name being found. An ICS blob with both names known gets all eight lines.
void AppendBlobReport(NlaBlobInfo* record, ReportText* report) {
  const DWORD type = BlobType(record);

  // The call fills the slot that the next line prints, so it has to come first.
  if (ConnectivityTypeName(record) != nullptr) {
    AppendReportLine(report, "Connectivity Type = %s \r\n", record->pszConnectivityTypeName);
  }
  AppendReportLine(report, "Internet Connection = %s \r\n",
                   SecondDataWord(record) == NLA_INTERNET_YES ? "true" : "false");
  if (type == NLA_ICS) {
    // The temporary string lives until the whole call statement ends, so its c_str() stays valid
    // while the line is formatted.
    AppendReportLine(report, "ICS Adapter Name = %s \r\n",
                     IcsNameInAnsi(record, NLA_ICS_SHARED_ADAPTER_NAME_OFFSET).c_str());
  }
  AppendReportLine(report, "ICS State = %d \r\n",
                   type == NLA_ICS ? AsSigned(ThirdDataWord(record)) : 0);
  if (type == NLA_INTERFACE) {
    AppendReportLine(report, "Interface Adapter Name = %s \r\n",
                     BlobText(record, NLA_INTERFACE_ADAPTER_NAME_OFFSET).c_str());
  }
  if (type == NLA_ICS) {
    AppendReportLine(report, "Machine Name = %s \r\n",
                     IcsNameInAnsi(record, NLA_ICS_MACHINE_NAME_OFFSET).c_str());
  }
  if (HeaderTypeName(record) != nullptr) {
    AppendReportLine(report, "NLA Header Type = %s \r\n", record->pszHeaderTypeName);
  }
  if (type == NLA_RAW_DATA || type == NLA_802_1X_LOCATION) {
    AppendReportLine(report, "Raw Data = %s \r\n", BlobText(record, NLA_DATA_TEXT_OFFSET).c_str());
  }
  // The word order is the reverse of BlobTypeNumber's: an interface blob has its speed in the
  // second word and an ICS blob in the first. Other types report 0.
  LONG speed = 0;
  if (type == NLA_INTERFACE) speed = AsSigned(SecondDataWord(record));
  if (type == NLA_ICS) speed = AsSigned(FirstDataWord(record));
  AppendReportLine(report, "Speed = %d \r\n", speed);
  AppendReportLine(report, "Type = %d \r\n", BlobTypeNumber(record));
}

std::unique_ptr<WCHAR[]> ReportToDisplayText(const ReportText& report) {
  // The count includes the terminator, so an empty report gives 1 and only a failed conversion
  // gives 0. The one-element array returned then is zero-initialised.
  const int units = MultiByteToWideChar(CP_ACP, 0, report.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::make_unique<WCHAR[]>(1);  // the empty text
  auto text = std::make_unique<WCHAR[]>(static_cast<std::size_t>(units));
  if (MultiByteToWideChar(CP_ACP, 0, report.c_str(), -1, text.get(), units) != units) {
    // A conversion of unexpected length shows as empty text, not as a partial report.
    text[0] = 0;
  }
  return text;
}
