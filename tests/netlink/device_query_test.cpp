// SPDX-License-Identifier: MIT
// Device facts asked in a batch (speeds from the ethtool netlink dump) equal those asked link by link.
#include <gtest/gtest.h>

#include "platform/netlink/device/device_query.h"
#include "platform/netlink/device/ethtool_speeds.h"
#include "platform/netlink/model/rtnl_model.h"
#include "tests/support/netns.h"

namespace {

using tarnwick::netlink::DeviceBatch;
using tarnwick::netlink::DeviceInfo;
using tarnwick::netlink::IoctlDeviceQuery;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

TEST(DeviceQuery, BatchGivesWhatEachLinkGivesAlone) {
  RunInNetworkNamespace([] {
    // Kinds with a speed (veth), without one (ifb, lo), and where
    // the kernel has them, more without (dummy, bridge) and one whose speed
    // is its lower device's (vlan).
    ASSERT_TRUE(Sh({"ip link add name va type veth peer name vb", "ip link set va up",
                    "ip link add name vc type veth peer name vd",
                    "ip link add name ve type veth peer name vf", "ip link add name ifb0 type ifb",
                    "ip link set lo up"}));
    for (const char* optional : {"ip link add name d0 type dummy", "ip link add name br0 type bridge",
                                 "ip link add link va name va.5 type vlan id 5"}) {
      (void)Sh({optional});
    }
    tarnwick::netlink::RtnlModel model({});
    ASSERT_EQ(model.CatchUp(), 0);
    const tarnwick::netlink::RtnlSnapshot state = model.State();
    ASSERT_GE(state.links.size(), IoctlDeviceQuery::kBatchLinks);

    tarnwick::netlink::SpeedTable speeds;
    const int dumped = tarnwick::netlink::EthtoolSpeeds().Dump(&speeds);
    if (dumped != ENOENT) {
      ASSERT_EQ(dumped, 0);
      EXPECT_FALSE(speeds.empty());
    }

    IoctlDeviceQuery alone;
    IoctlDeviceQuery batched;
    std::vector<DeviceInfo> expected, got;
    for (const auto& link : state.links) expected.push_back(alone.Query(link));
    {
      DeviceBatch batch(batched, state.links.size());
      for (const auto& link : state.links) got.push_back(batched.Query(link));
    }
    for (std::size_t i = 0; i < state.links.size(); ++i) {
      SCOPED_TRACE(state.links[i].name);
      EXPECT_EQ(got[i].ifType, expected[i].ifType);
      EXPECT_EQ(got[i].speedKbps, expected[i].speedKbps);
      if (state.links[i].name == "va") {
        EXPECT_EQ(got[i].speedKbps, 10'000'000u);
        EXPECT_FALSE(expected[i].speedless);
      }
      // A driver without link settings: no flag change will bring a speed.
      if (state.links[i].name == "ifb0") {
        EXPECT_TRUE(expected[i].speedless);
      }
    }
  });
}

}  // namespace
