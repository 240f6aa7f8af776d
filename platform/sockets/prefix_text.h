// SPDX-License-Identifier: MIT
// A prefix in CIDR form ("10.0.5.0/24", "2001:db8:5::/64"), written as
// inet_ntop would write the address (the shortest IPv6 form, an embedded
// IPv4 address dotted) but without its formatted printing, which a listing
// of thousands of networks pays for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/sockets/winsock.h"

namespace tarnwick::sockets {

// The longest text, "ffff:...:ffff/128" and its terminator.
constexpr std::size_t kPrefixTextSize = 45;

// Writes the text to `out` (kPrefixTextSize bytes) and returns its length;
// `address` holds 4 bytes, or 16 with `ipv6`.
std::size_t FormatPrefix(bool ipv6, const std::uint8_t* address, unsigned length, char* out);

// The prefix that one entry of a result's address list holds: the prefix in
// LocalAddr, its mask in RemoteAddr. `address` points into the entry's
// socket address. None when the entry holds no IPv4 or IPv6 address and mask.
struct ListedPrefix {
  bool ipv6;
  const std::uint8_t* address;
  unsigned length;
};
std::optional<ListedPrefix> ReadListedPrefix(const CSADDR_INFO& entry);

inline std::string PrefixString(bool ipv6, const std::uint8_t* address, unsigned length) {
  char text[kPrefixTextSize];
  return std::string(text, FormatPrefix(ipv6, address, length, text));
}

}  // namespace tarnwick::sockets
