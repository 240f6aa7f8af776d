// SPDX-License-Identifier: MIT
// Writing the blob chain of one lookup result.
#include "platform/netlink/nla_blob.h"

#include <cstring>

namespace tarnwick::netlink {

std::size_t BlobChainBuilder::Begin(BlobType type, std::size_t length) {
  // Rounds up to a multiple of four: an interface blob named "eth0" needs 20 + 4 + 1 = 25 bytes
  // and takes 28.
  const std::size_t padded = (length + 3) & ~static_cast<std::size_t>(3);
  const std::size_t offset = bytes_.size();
  // The zero fill supplies the padding and the adapter name's terminator. Growing may move the
  // buffer, so callers get an offset, not a pointer.
  bytes_.resize(offset + padded, 0);
  // last_ cannot tell whether a previous blob exists, because 0 is also the first blob's real
  // offset.
  if (!empty_) {
    PutWord(last_ + blob_offset::kNextOffset, static_cast<std::uint32_t>(offset));
  }
  PutWord(offset + blob_offset::kType, static_cast<std::uint32_t>(type));
  PutWord(offset + blob_offset::kSize, static_cast<std::uint32_t>(padded));
  PutWord(offset + blob_offset::kNextOffset, 0);
  last_ = offset;
  empty_ = false;
  return offset;
}

void BlobChainBuilder::PutWord(std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first on any host: 0x0102 is stored as 02 01 00 00.
    bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

BlobChainBuilder& BlobChainBuilder::Interface(std::uint32_t ifType, std::uint32_t speedKbps,
                                              std::string_view adapterName) {
  const std::size_t zero = adapterName.find('\0');
  if (zero != std::string_view::npos) adapterName = adapterName.substr(0, zero);
  // The extra byte is the terminator; the copy below leaves it as the zero that Begin wrote.
  const std::size_t at = Begin(BlobType::Interface, blob_offset::kAdapterName + adapterName.size() + 1);
  PutWord(at + blob_offset::kData, ifType);
  PutWord(at + blob_offset::kSecondWord, speedKbps);
  std::memcpy(bytes_.data() + at + blob_offset::kAdapterName, adapterName.data(),
              adapterName.size());
  return *this;
}

BlobChainBuilder& BlobChainBuilder::Connectivity(ConnectivityType type, InternetState internet) {
  const std::size_t at = Begin(BlobType::Connectivity, blob_offset::kSecondWord + 4);
  PutWord(at + blob_offset::kData, static_cast<std::uint32_t>(type));
  PutWord(at + blob_offset::kSecondWord, static_cast<std::uint32_t>(internet));
  return *this;
}

std::uint32_t ReadBlobWord(const std::uint8_t* at) {
  // Each byte is widened to unsigned first; otherwise it would promote to int, and a shift by 24
  // could reach the sign bit.
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace tarnwick::netlink
