// SPDX-License-Identifier: MIT
#include "tests/netlink/rtnl_messages.h"

#include <arpa/inet.h>

namespace rtnl_test {

// Turns address text into network-order bytes; a colon means IPv6, and IPv4 fills only the first
// four.
std::array<std::uint8_t, 16> Parse(const std::string& text, int* family) {
  std::array<std::uint8_t, 16> bytes{};
  *family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
  inet_pton(*family, text.c_str(), bytes.data());
  return bytes;
}

}  // namespace rtnl_test
