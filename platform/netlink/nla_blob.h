// SPDX-License-Identifier: MIT
// The chain of NLA blobs that a lookup result carries. A byte format, not a
// record: 32-bit little-endian words and 8-bit text at fixed offsets,
// identical on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::netlink {

// Blob types (header.type).
enum class BlobType : std::uint32_t {
  RawData = 0,
  Interface = 1,
  Location8021x = 2,
  Connectivity = 3,
  Ics = 4,
};

// Connectivity blob, first data word.
enum class ConnectivityType : std::uint32_t {
  AdHoc = 0,
  Managed = 1,
  Unmanaged = 2,
  Unknown = 3,
};

// Connectivity blob, second data word.
enum class InternetState : std::uint32_t {
  Unknown = 0,
  No = 1,
  Yes = 2,
};

// Interface blob, first data word: IANA ifType values.
namespace iftype {
constexpr std::uint32_t kOther = 1;
constexpr std::uint32_t kEthernet = 6;
constexpr std::uint32_t kPpp = 23;
constexpr std::uint32_t kWireless = 71;
constexpr std::uint32_t kTunnel = 131;
}  // namespace iftype

// Byte offsets inside one blob.
namespace blob_offset {
constexpr std::size_t kType = 0;
constexpr std::size_t kSize = 4;
constexpr std::size_t kNextOffset = 8;
constexpr std::size_t kData = 12;         // first data word
constexpr std::size_t kSecondWord = 16;   // second data word
constexpr std::size_t kAdapterName = 20;  // interface blob: adapter name text
}  // namespace blob_offset

// Appends blobs to a chain. Each blob's dwSize is its own length (padded to
// a multiple of four, so that every blob starts on a word boundary), and
// each nextOffset is the next blob's offset from the start of the chain;
// the last blob's nextOffset is 0.
class BlobChainBuilder {
 public:
  // An interface blob: IANA type, speed in kbit/s, adapter name (8-bit
  // text, stored zero-terminated; cut at an embedded zero).
  BlobChainBuilder& Interface(std::uint32_t ifType, std::uint32_t speedKbps,
                              std::string_view adapterName);
  // A connectivity blob: connectivity type and internet state.
  BlobChainBuilder& Connectivity(ConnectivityType type, InternetState internet);

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  // Starts a blob of `length` bytes (before padding) and links it to the
  // previous one; returns its offset.
  std::size_t Begin(BlobType type, std::size_t length);
  void PutWord(std::size_t offset, std::uint32_t value);

  std::vector<std::uint8_t> bytes_;
  std::size_t last_ = 0;
  bool empty_ = true;
};

// Reads a little-endian word; the caller has checked the bounds.
std::uint32_t ReadBlobWord(const std::uint8_t* at);

}  // namespace tarnwick::netlink
