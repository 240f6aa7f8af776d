// SPDX-License-Identifier: MIT
// Turns one lookup result into a network entry by walking its blob chain.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "nla/network_info.h"

namespace {

// The offsets a walk has taken: the first few in place (a chain is short),
// the rest in a set, so that neither a plain chain nor a long one costs
// more than it must.
class TakenOffsets {
 public:
  bool Contains(ULONG offset) const {
    if (std::find(first_, first_ + count_, offset) != first_ + count_) return true;
    return rest_.contains(offset);
  }
  void Insert(ULONG offset) {
    if (count_ < kInPlace) {
      first_[count_++] = offset;
    } else {
      rest_.insert(offset);
    }
  }

 private:
  static constexpr std::size_t kInPlace = 8;
  ULONG first_[kInPlace] = {};
  std::size_t count_ = 0;
  std::unordered_set<ULONG> rest_;
};

// Appends a record per blob reached from offset 0. Every next offset counts
// from the start of the blob data. Each offset is taken at most once, so a
// chain that leads back to a blob already taken ends instead of looping.
void WalkBlobChain(const BYTE* data, ULONG size, NetworkInfo* entry) {
  TakenOffsets taken;
  // Room for a usual chain at once rather than growing record by record.
  entry->blobs.reserve(4);
  ULONG offset = 0;
  for (;;) {
    taken.Insert(offset);
    auto record = std::make_unique<NlaBlobInfo>();
    // Always the full record size, whatever header.dwSize says; what lies
    // beyond the blob data stays zero.
    const std::size_t count = std::min<std::size_t>(NLA_BLOB_SIZE, size - offset);
    std::memcpy(record->blob, data + offset, count);
    const DWORD next = ReadNlaWord(record->blob, NLA_HEADER_NEXT_OFFSET_OFFSET);
    entry->blobs.push_back(std::move(record));

    if (next == 0 || next >= size || taken.Contains(next)) return;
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
