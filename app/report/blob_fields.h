// SPDX-License-Identifier: MIT
// The fields of a blob record that the report reads, by position.
#pragma once

#include <string>

#include "nla/network_info.h"

inline DWORD BlobType(const NlaBlobInfo* record) {
  return ReadNlaWord(record->blob, NLA_HEADER_TYPE_OFFSET);
}
inline DWORD FirstDataWord(const NlaBlobInfo* record) {
  return ReadNlaWord(record->blob, NLA_FIRST_WORD_OFFSET);
}
inline DWORD SecondDataWord(const NlaBlobInfo* record) {
  return ReadNlaWord(record->blob, NLA_SECOND_WORD_OFFSET);
}
inline DWORD ThirdDataWord(const NlaBlobInfo* record) {
  return ReadNlaWord(record->blob, NLA_THIRD_WORD_OFFSET);
}

// The 8-bit text at `offset`, up to its terminator or the end of the blob.
std::string BlobText(const NlaBlobInfo* record, std::size_t offset);

// The UTF-16 name at `offset`, up to its terminator or its 256th unit.
std::u16string BlobIcsName(const NlaBlobInfo* record, std::size_t offset);
