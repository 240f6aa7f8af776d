// SPDX-License-Identifier: MIT
// Device facts without a kernel: link speeds as the kernel reports them, in
// kbit/s.
#include <gtest/gtest.h>

#include "platform/netlink/device/device_query.h"

namespace {

// Mb/s as the kernel says it, to kbit/s: 0 and all ones (SPEED_UNKNOWN)
// are unknown, and what does not fit saturates.
TEST(DeviceSpeeds, BecomeKbpsWithUnknownAsZero) {
  const struct {
    std::uint32_t mbps, kbps;
  } cases[] = {{0, 0},
               {0xFFFFFFFF, 0},
               {10, 10'000},
               {100'000, 100'000'000},
               {4'294'968, 0xFFFFFFFF},
               {0xFFFFFFFE, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(tarnwick::netlink::SpeedKbpsFromMbps(c.mbps), c.kbps) << c.mbps;
  }
}

}  // namespace
