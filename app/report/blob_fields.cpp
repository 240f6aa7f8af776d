// SPDX-License-Identifier: MIT
// Reading the texts of a blob record.
#include "app/report/blob_fields.h"

#include <cstring>

// Both readers copy text out of the blob from a byte offset and stop at a terminator or a fixed
// bound, so an unterminated field still ends.
std::string BlobText(const NlaBlobInfo* record, std::size_t offset) {
  const char* text = reinterpret_cast<const char*>(record->blob) + offset;
  return std::string(text, strnlen(text, NLA_BLOB_SIZE - offset));
}

std::u16string BlobIcsName(const NlaBlobInfo* record, std::size_t offset) {
  std::u16string name;
  for (std::size_t unit = 0; unit < NLA_ICS_NAME_UNITS; ++unit) {
    const BYTE* bytes = record->blob + offset + 2 * unit;
    // Low byte first: the bytes 0x41 0x00 give 0x0041.
    const auto value = static_cast<WCHAR>(bytes[0] | bytes[1] << 8);
    if (value == 0) break;
    name.push_back(value);
  }
  return name;
}
