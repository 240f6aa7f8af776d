// SPDX-License-Identifier: MIT
// The header-type name slot of a blob record.
#include "nla/network_info.h"

// Reads the type word as little-endian bytes from the blob copy and caches a constant text in the
// record, so the returned pointer needs no freeing.
const char* HeaderTypeName(NlaBlobInfo* record) {
  switch (ReadNlaWord(record->blob, NLA_HEADER_TYPE_OFFSET)) {
    case NLA_RAW_DATA:
      record->pszHeaderTypeName = "Raw Data";
      break;
    case NLA_INTERFACE:
      record->pszHeaderTypeName = "Interface";
      break;
    case NLA_802_1X_LOCATION:
      record->pszHeaderTypeName = "802-1x location";
      break;
    case NLA_CONNECTIVITY:
      record->pszHeaderTypeName = "Connectivity";
      break;
    case NLA_ICS:
      record->pszHeaderTypeName = "ICS";
      break;
    // A type of 5, say, on a freshly made record returns null, because the slot starts out null.
    default:
      break;
  }
  return record->pszHeaderTypeName;
}
