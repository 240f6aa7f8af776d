// SPDX-License-Identifier: MIT
// Network entries and their blob records: the in-memory form of one result
// of the NLA lookup.
#pragma once

#include <memory>
#include <vector>

#include "platform/sockets/winsock.h"

// One blob of a result's chain. The name slots point at constant texts and
// never own them; `blob` does not change once the record is made.
struct NlaBlobInfo {
  const char* pszConnectivityTypeName = nullptr;
  const char* pszHeaderTypeName = nullptr;
  BYTE blob[NLA_BLOB_SIZE] = {};
};

// One logical network. The four texts point into the result buffer, which
// the entry owns, so they stay valid for as long as the entry lives (also
// when the entry is moved). The entry owns its blob records.
struct NetworkInfo {
  LPCWSTR pwszName = nullptr;
  LPCWSTR pwszComment = nullptr;
  LPCWSTR pwszContext = nullptr;
  LPCWSTR pwszQueryString = nullptr;
  std::vector<std::unique_ptr<NlaBlobInfo>> blobs;
  std::unique_ptr<BYTE[]> pResultBuffer;

  NetworkInfo() = default;
  NetworkInfo(NetworkInfo&&) noexcept = default;
  NetworkInfo& operator=(NetworkInfo&&) noexcept = default;
  NetworkInfo(const NetworkInfo&) = delete;
  NetworkInfo& operator=(const NetworkInfo&) = delete;
};

using NetworkList = std::vector<NetworkInfo>;

// Fills `entry` (whose `blobs` is empty) from one lookup result: a record per
// blob of the chain, in chain order, and the four texts as references into
// the result. It does not take over the result's buffer.
void BuildNetworkInfo(const WSAQUERYSETW* result, NetworkInfo* entry);

// Stores the name of the record's blob type in its header-type slot (types
// 0 to 4; any other type leaves the slot as it is) and returns the slot.
const char* HeaderTypeName(NlaBlobInfo* record);
