// SPDX-License-Identifier: MIT
// Typed facts of a network entry, read from its blob records.
#include "tools/tarnwick-cli/network_facts.h"

#include "app/report/blob_fields.h"
#include "tools/tarnwick-cli/text.h"

namespace tarnwick::cli {
namespace {

std::optional<std::string> ConnectivityName(DWORD value) {
  switch (value) {
    case NLA_NETWORK_AD_HOC:
      return "ad-hoc";
    case NLA_NETWORK_MANAGED:
      return "managed";
    case NLA_NETWORK_UNMANAGED:
      return "unmanaged";
    case NLA_NETWORK_UNKNOWN:
      return "unknown";
    default:
      return std::nullopt;
  }
}

std::optional<bool> InternetState(DWORD value) {
  if (value == NLA_INTERNET_YES) return true;
  if (value == NLA_INTERNET_NO) return false;
  return std::nullopt;
}

}  // namespace

NetworkFacts FactsOf(const NetworkInfo& entry) {
  NetworkFacts facts;
  if (entry.pwszName != nullptr) facts.name = ToUtf8(entry.pwszName);
  for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
    switch (BlobType(record.get())) {
      case NLA_INTERFACE:
        facts.interfaces.push_back({BlobText(record.get(), NLA_INTERFACE_ADAPTER_NAME_OFFSET),
                                    FirstDataWord(record.get()), SecondDataWord(record.get())});
        break;
      case NLA_CONNECTIVITY:
        facts.connectivity = ConnectivityName(FirstDataWord(record.get()));
        facts.internet = InternetState(SecondDataWord(record.get()));
        break;
      default:
        break;
    }
  }
  return facts;
}

const char* BlobTypeName(DWORD type) {
  switch (type) {
    case NLA_RAW_DATA:
      return "raw-data";
    case NLA_INTERFACE:
      return "interface";
    case NLA_802_1X_LOCATION:
      return "802.1x-location";
    case NLA_CONNECTIVITY:
      return "connectivity";
    case NLA_ICS:
      return "ics";
    default:
      return "other";
  }
}

}  // namespace tarnwick::cli
