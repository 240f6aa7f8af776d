// SPDX-License-Identifier: MIT
// Prefixes in CIDR form: the address as inet_ntop writes it.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/sockets/prefix_text.h"

namespace {

// Checks FormatPrefix against the C library: an address is parsed by inet_pton, and what inet_ntop
// makes of the bytes, with a slash and the length added, is the text expected.
TEST(PrefixText, WritesTheAddressAsInetNtopDoes) {
  const char* const addresses[] = {
      "0.0.0.0", "10.0.5.0", "169.254.0.0", "255.255.255.255", "192.168.77.0",
      "::", "::1", "2001:db8:5::", "2001:db8::5:0:0:1",  // the first of equal runs
      "2001:0:0:1::1", "fe80::", "fd12:3456::", "2001:db8:0:1:1:1:1:1",  // one zero: no "::"
      "1::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "::ffff:10.1.2.3", "::10.1.2.3",
      "::ffff:0:0", "64:ff9b::a01:203", "0:0:1::"};
  for (const char* text : addresses) {
    const bool ipv6 = std::string(text).find(':') != std::string::npos;
    std::uint8_t bytes[16] = {};
    ASSERT_EQ(inet_pton(ipv6 ? AF_INET6 : AF_INET, text, bytes), 1) << text;
    char expected[INET6_ADDRSTRLEN];
    inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, expected, sizeof expected);
    // The same lengths serve both families, so an IPv4 address with 128 must be written as given,
    // not cut to 32.
    for (unsigned length : {0u, 7u, 24u, 128u}) {
      const std::string want = std::string(expected) + "/" + std::to_string(length);
      char out[tarnwick::sockets::kPrefixTextSize];
      EXPECT_EQ(tarnwick::sockets::FormatPrefix(ipv6, bytes, length, out), want.size());
      EXPECT_EQ(std::string(out), want);
    }
  }
}

}  // namespace
