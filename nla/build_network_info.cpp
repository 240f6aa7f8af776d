// SPDX-License-Identifier: MIT
// Turns one lookup result into a network entry by walking its blob chain.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "nla/network_info.h"

namespace {

// Appends a record per blob reached from offset 0. Every next offset counts
// from the start of the blob data. Each offset is taken at most once, so a
// chain that leads back to a blob already taken ends instead of looping.
void WalkBlobChain(const BYTE* data, ULONG size, NetworkInfo* entry) {
  std::unordered_set<ULONG> taken;
  ULONG offset = 0;
  for (;;) {
    taken.insert(offset);
    auto record = std::make_unique<NlaBlobInfo>();
    // Always the full record size, whatever header.dwSize says; what lies
    // beyond the blob data stays zero.
    const std::size_t count = std::min<std::size_t>(NLA_BLOB_SIZE, size - offset);
    std::memcpy(record->blob, data + offset, count);
    const DWORD next = ReadNlaWord(record->blob, NLA_HEADER_NEXT_OFFSET_OFFSET);
    entry->blobs.push_back(std::move(record));

    if (next == 0 || next >= size || taken.contains(next)) return;
    offset = next;
  }
}

}  // namespace

void BuildNetworkInfo(const WSAQUERYSETW* result, NetworkInfo* entry) {
  const BLOB* blob = result->lpBlob;
  if (blob != nullptr && blob->pBlobData != nullptr && blob->cbSize != 0) {
    try {
      WalkBlobChain(blob->pBlobData, blob->cbSize, entry);
    } catch (const std::bad_alloc&) {
      // Out of memory: the entry keeps the records made so far.
    }
  }
  entry->pwszName = result->lpszServiceInstanceName;
  entry->pwszComment = result->lpszComment;
  entry->pwszContext = result->lpszContext;
  entry->pwszQueryString = result->lpszQueryString;
}
