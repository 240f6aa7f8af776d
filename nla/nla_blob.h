// SPDX-License-Identifier: MIT
// The NLA blob as the provider lays it out: a 12-byte header followed by a
// data part whose form depends on the blob type. Every number is a 32-bit
// little-endian word and every text sits at a fixed offset, so the blob is
// read as bytes, never through a C++ record.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

// Blob types (header.type).
constexpr DWORD NLA_RAW_DATA = 0;
constexpr DWORD NLA_INTERFACE = 1;
constexpr DWORD NLA_802_1X_LOCATION = 2;
constexpr DWORD NLA_CONNECTIVITY = 3;
constexpr DWORD NLA_ICS = 4;

// Connectivity types (data.connectivity.type).
constexpr DWORD NLA_NETWORK_AD_HOC = 0;
constexpr DWORD NLA_NETWORK_MANAGED = 1;
constexpr DWORD NLA_NETWORK_UNMANAGED = 2;
constexpr DWORD NLA_NETWORK_UNKNOWN = 3;

// Internet states (data.connectivity.internet).
constexpr DWORD NLA_INTERNET_UNKNOWN = 0;
constexpr DWORD NLA_INTERNET_NO = 1;
constexpr DWORD NLA_INTERNET_YES = 2;

// The largest blob variant (ICS) ends here; a blob record copies this much.
constexpr std::size_t NLA_BLOB_SIZE = 1048;

// Header.
constexpr std::size_t NLA_HEADER_TYPE_OFFSET = 0;
constexpr std::size_t NLA_HEADER_SIZE_OFFSET = 4;
// Counted from the start of the blob data, not from this blob; 0 ends the chain.
constexpr std::size_t NLA_HEADER_NEXT_OFFSET_OFFSET = 8;
constexpr std::size_t NLA_HEADER_SIZE = 12;

// Data part. The first three data words are read by position whatever the
// blob type.
constexpr std::size_t NLA_DATA_OFFSET = 12;
constexpr std::size_t NLA_FIRST_WORD_OFFSET = 12;
constexpr std::size_t NLA_SECOND_WORD_OFFSET = 16;
constexpr std::size_t NLA_THIRD_WORD_OFFSET = 20;

// Raw data and 802.1X location: an 8-bit text at the start of the data part.
constexpr std::size_t NLA_DATA_TEXT_OFFSET = 12;
// Interface: type and speed (first and second word), then the adapter name.
constexpr std::size_t NLA_INTERFACE_ADAPTER_NAME_OFFSET = 20;
// Connectivity: type and internet state (first and second word).
// ICS: speed, type and state (three words), then two UTF-16 names.
constexpr std::size_t NLA_ICS_MACHINE_NAME_OFFSET = 24;
constexpr std::size_t NLA_ICS_SHARED_ADAPTER_NAME_OFFSET = 536;
constexpr std::size_t NLA_ICS_NAME_UNITS = 256;

static_assert(NLA_ICS_SHARED_ADAPTER_NAME_OFFSET + 2 * NLA_ICS_NAME_UNITS == NLA_BLOB_SIZE);

// The little-endian word at `offset` of `bytes`.
constexpr DWORD ReadNlaWord(const BYTE* bytes, std::size_t offset) {
  return static_cast<DWORD>(bytes[offset]) | static_cast<DWORD>(bytes[offset + 1]) << 8 |
         static_cast<DWORD>(bytes[offset + 2]) << 16 | static_cast<DWORD>(bytes[offset + 3]) << 24;
}
