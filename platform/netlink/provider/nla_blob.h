// SPDX-License-Identifier: MIT
// Writing the chain of NLA blobs that a lookup result carries, in the layout
// that platform/sockets/winsock.h defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/sockets/winsock.h"

namespace tarnwick::netlink {

// Connectivity blob, first data word: the NLA connectivity types, typed.
enum class ConnectivityType : DWORD {
  AdHoc = NLA_NETWORK_AD_HOC,
  Managed = NLA_NETWORK_MANAGED,
  Unmanaged = NLA_NETWORK_UNMANAGED,
  Unknown = NLA_NETWORK_UNKNOWN,
};

// Connectivity blob, second data word: the NLA internet states, typed.
enum class InternetState : DWORD {
  Unknown = NLA_INTERNET_UNKNOWN,
  No = NLA_INTERNET_NO,
  Yes = NLA_INTERNET_YES,
};

// Interface blob, first data word: IANA ifType values.
namespace iftype {
constexpr std::uint32_t kOther = 1;
constexpr std::uint32_t kEthernet = 6;
constexpr std::uint32_t kPpp = 23;
constexpr std::uint32_t kWireless = 71;
constexpr std::uint32_t kTunnel = 131;
}  // namespace iftype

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
  std::size_t Begin(DWORD type, std::size_t length);
  void PutWord(std::size_t offset, std::uint32_t value);

  std::vector<std::uint8_t> bytes_;
  std::size_t last_ = 0;
  bool empty_ = true;
};

}  // namespace tarnwick::netlink
