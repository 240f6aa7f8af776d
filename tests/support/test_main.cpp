// SPDX-License-Identifier: MIT
// Entry point of the test binaries without one of their own: the netlink
// provider is the socket library's default, as in the programs.
#include <gtest/gtest.h>

#include "platform/netlink/provider/default_provider.h"

int main(int argc, char** argv) {
  tarnwick::netlink::UseNetlinkProviderByDefault();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
