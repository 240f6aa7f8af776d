// SPDX-License-Identifier: MIT
// The blob chain builder lays out exactly the NLA byte format.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/netlink/provider/nla_blob.h"

namespace {

using tarnwick::netlink::BlobChainBuilder;
using tarnwick::netlink::ConnectivityType;
using tarnwick::netlink::InternetState;

std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

TEST(BlobChainBuilder, InterfaceThenConnectivityHasTheFixedLayout) {
  const auto bytes = BlobChainBuilder()
                         .Interface(6, 10'000'000, "eth0")
                         .Connectivity(ConnectivityType::Managed, InternetState::Yes)
                         .Take();
  // Interface blob: 20 bytes of words, "eth0\0", padded to 28.
  ASSERT_EQ(bytes.size(), 28u + 20u);
  EXPECT_EQ(Word(bytes, 0), 1u);    // type: interface
  EXPECT_EQ(Word(bytes, 4), 28u);   // its own size
  EXPECT_EQ(Word(bytes, 8), 28u);   // next blob, from the start of the chain
  EXPECT_EQ(Word(bytes, 12), 6u);   // dwType
  EXPECT_EQ(Word(bytes, 16), 10'000'000u);  // dwSpeed
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[20])), "eth0");
  EXPECT_EQ(bytes[25] | bytes[26] | bytes[27], 0);  // padding is zero
  // Connectivity blob, last.
  EXPECT_EQ(Word(bytes, 28), 3u);
  EXPECT_EQ(Word(bytes, 32), 20u);
  EXPECT_EQ(Word(bytes, 36), 0u);
  EXPECT_EQ(Word(bytes, 40), 1u);  // managed
  EXPECT_EQ(Word(bytes, 44), 2u);  // internet yes
}

TEST(BlobChainBuilder, EveryNextOffsetIsAbsolute) {
  const auto bytes = BlobChainBuilder()
                         .Interface(6, 0, "a")
                         .Interface(71, 54'000, "wlan0")
                         .Interface(131, 0, "tun-with-long")
                         .Connectivity(ConnectivityType::Unknown, InternetState::Unknown)
                         .Take();
  // Follow the chain: each blob starts where the previous nextOffset says,
  // which is also the previous blob's offset plus its size.
  std::vector<std::uint32_t> types;
  std::size_t at = 0;
  for (;;) {
    types.push_back(Word(bytes, at));
    EXPECT_EQ(Word(bytes, at + 4) % 4, 0u);
    const std::uint32_t next = Word(bytes, at + 8);
    if (next == 0) {
      EXPECT_EQ(at + Word(bytes, at + 4), bytes.size());
      break;
    }
    EXPECT_EQ(next, at + Word(bytes, at + 4));
    at = next;
  }
  EXPECT_EQ(types, (std::vector<std::uint32_t>{1, 1, 1, 3}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24 + 20])), "wlan0");
}

}  // namespace
