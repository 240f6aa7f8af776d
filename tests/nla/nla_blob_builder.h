// SPDX-License-Identifier: MIT
// Builders for NLA blobs and blob chains, byte for byte as a provider lays
// them out (little-endian words, texts at fixed offsets).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "nla/network_info.h"

namespace tarnwick::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutWord(Bytes* bytes, std::size_t offset, DWORD value) {
  if (bytes->size() < offset + 4) bytes->resize(offset + 4);
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A header with next offset 0 and dwSize the blob's length, then the data.
inline Bytes Blob(DWORD type, const Bytes& data) {
  Bytes blob(NLA_HEADER_SIZE + data.size());
  PutWord(&blob, NLA_HEADER_TYPE_OFFSET, type);
  std::copy(data.begin(), data.end(), blob.begin() + NLA_HEADER_SIZE);
  PutWord(&blob, NLA_HEADER_SIZE_OFFSET, static_cast<DWORD>(blob.size()));
  return blob;
}

// A blob whose data part is three words (any type: the report reads the
// words by position).
inline Bytes WordsBlob(DWORD type, DWORD first, DWORD second = 0, DWORD third = 0) {
  Bytes data;
  PutWord(&data, 0, first);
  PutWord(&data, 4, second);
  PutWord(&data, 8, third);
  return Blob(type, data);
}

// 20 bytes: header, connectivity type, internet state.
inline Bytes ConnectivityBlob(DWORD connectivity, DWORD internet) {
  Bytes data;
  PutWord(&data, 0, connectivity);
  PutWord(&data, 4, internet);
  return Blob(NLA_CONNECTIVITY, data);
}

// Interface type, speed, then the adapter name and its terminator (none
// when `terminated` is false, for names that run to the end of the blob).
inline Bytes InterfaceBlob(DWORD ifType, DWORD speed, std::string_view adapterName,
                           bool terminated = true) {
  Bytes data;
  PutWord(&data, 0, ifType);
  PutWord(&data, 4, speed);
  data.insert(data.end(), adapterName.begin(), adapterName.end());
  if (terminated) data.push_back(0);
  return Blob(NLA_INTERFACE, data);
}

// Raw data (type 0) or 802.1X location (type 2): an 8-bit text.
inline Bytes TextBlob(DWORD type, std::string_view text, bool terminated = true) {
  Bytes data(text.begin(), text.end());
  if (terminated) data.push_back(0);
  return Blob(type, data);
}

// The full 1048-byte ICS variant; names longer than 256 units are cut there.
inline Bytes IcsBlob(DWORD speed, DWORD type, DWORD state, std::u16string_view machineName,
                     std::u16string_view sharedAdapterName) {
  Bytes blob = WordsBlob(NLA_ICS, speed, type, state);
  blob.resize(NLA_BLOB_SIZE);
  auto putName = [&](std::size_t offset, std::u16string_view name) {
    for (std::size_t i = 0; i < name.size() && i < NLA_ICS_NAME_UNITS; ++i) {
      blob[offset + 2 * i] = static_cast<std::uint8_t>(name[i]);
      blob[offset + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
  };
  putName(NLA_ICS_MACHINE_NAME_OFFSET, machineName);
  putName(NLA_ICS_SHARED_ADAPTER_NAME_OFFSET, sharedAdapterName);
  PutWord(&blob, NLA_HEADER_SIZE_OFFSET, static_cast<DWORD>(NLA_BLOB_SIZE));
  return blob;
}

inline void SetNextOffset(Bytes* data, std::size_t blobOffset, DWORD next) {
  PutWord(data, blobOffset + NLA_HEADER_NEXT_OFFSET_OFFSET, next);
}

// Blobs one after another, each next offset pointing at the following blob
// (counted from the start of the chain), the last one 0.
inline Bytes Chain(const std::vector<Bytes>& blobs) {
  Bytes data;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const std::size_t offset = data.size();
    data.insert(data.end(), blobs[i].begin(), blobs[i].end());
    SetNextOffset(&data, offset, i + 1 < blobs.size() ? static_cast<DWORD>(data.size()) : 0);
  }
  return data;
}

// A blob record holding `blob`, padded with zeros, as BuildNetworkInfo makes it.
inline NlaBlobInfo Record(const Bytes& blob) {
  NlaBlobInfo record;
  std::memcpy(record.blob, blob.data(), std::min(blob.size(), NLA_BLOB_SIZE));
  return record;
}

}  // namespace tarnwick::test
