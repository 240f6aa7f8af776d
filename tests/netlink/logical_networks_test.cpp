// SPDX-License-Identifier: MIT
// From a snapshot of links, addresses and routes to the logical networks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/netlink/logical_networks.h"
#include "platform/netlink/nla_blob.h"
#include "tests/netlink/result_printer.h"
#include "tests/netlink/rtnl_messages.h"

namespace {

using tarnwick::netlink::AddressRecord;
using tarnwick::netlink::BlobChainBuilder;
using tarnwick::netlink::BuildNetworks;
using tarnwick::netlink::ConnectivityType;
using tarnwick::netlink::DeviceInfo;
using tarnwick::netlink::InternetState;
using tarnwick::netlink::RtnlSnapshot;
using tarnwick::netlink::LinkRecord;
using tarnwick::sockets::NetworkResult;
namespace iftype = tarnwick::netlink::iftype;

constexpr std::uint32_t kUp = IFF_UP | IFF_LOWER_UP;

// Every device is Ethernet at 1 Gbit/s, but "wl*" is wireless at 54 Mbit/s.
class FakeDevices : public tarnwick::netlink::DeviceQuery {
 public:
  DeviceInfo Query(const LinkRecord& link) override {
    ++queries;
    if (link.name.rfind("wl", 0) == 0) return {iftype::kWireless, 54'000};
    return {iftype::kEthernet, 1'000'000};
  }
  int queries = 0;
};

LinkRecord Link(int index, const std::string& name, std::uint32_t flags = kUp) {
  LinkRecord l;
  l.index = index;
  l.name = name;
  l.flags = flags;
  l.arpType = ARPHRD_ETHER;
  return l;
}

AddressRecord Addr(int index, const std::string& text, int prefix, bool finite = false,
                   std::uint8_t scope = RT_SCOPE_UNIVERSE) {
  AddressRecord a;
  int family;
  a.address = rtnl_test::Parse(text, &family);
  a.family = static_cast<std::uint8_t>(family);
  a.index = index;
  a.prefixLength = static_cast<std::uint8_t>(prefix);
  a.scope = scope;
  a.finiteLifetime = finite;
  return a;
}

// What one network should look like.
struct Expected {
  std::u16string name;
  std::u16string comment;
  std::vector<std::string> members;  // in order; type and speed from FakeDevices
  ConnectivityType connectivity;
  InternetState internet;
};

NetworkResult Make(const Expected& e) {
  BlobChainBuilder blobs;
  FakeDevices devices;
  for (const std::string& member : e.members) {
    const DeviceInfo info = devices.Query(Link(1, member));
    blobs.Interface(info.ifType, info.speedKbps, member);
  }
  blobs.Connectivity(e.connectivity, e.internet);
  NetworkResult r;
  r.name = e.name;
  r.comment = e.comment;
  r.blob = blobs.Take();
  return r;
}

struct Case {
  const char* what;
  RtnlSnapshot state;
  std::vector<Expected> networks;
};

class Networks : public ::testing::TestWithParam<Case> {};

TEST_P(Networks, AreBuiltAsDefined) {
  SCOPED_TRACE(GetParam().what);
  FakeDevices devices;
  const auto results = BuildNetworks(GetParam().state, devices);
  std::vector<NetworkResult> expected;
  for (const Expected& e : GetParam().networks) expected.push_back(Make(e));
  EXPECT_EQ(results, expected);
}

RtnlSnapshot State(std::vector<LinkRecord> links, std::vector<AddressRecord> addresses,
                  std::vector<int> defaults = {}, bool routesKnown = true) {
  return {std::move(links), std::move(addresses), std::move(defaults), routesKnown};
}

using CT = ConnectivityType;
using IS = InternetState;

INSTANTIATE_TEST_SUITE_P(
    Snapshots, Networks,
    ::testing::Values(
        Case{"one subnet per network, ordered by lowest index, hosts bits cleared",
             State({Link(5, "eth1"), Link(3, "eth0")},
                   {Addr(5, "192.168.7.9", 24), Addr(3, "10.1.2.3", 16)}, {5}),
             {{u"10.1.0.0/16", u"eth0", {"eth0"}, CT::Unmanaged, IS::No},
              {u"192.168.7.0/24", u"eth1", {"eth1"}, CT::Unmanaged, IS::Yes}}},
        Case{"two interfaces on one subnet form one network; a default route on "
             "either gives internet",
             State({Link(2, "eth0"), Link(4, "wlan0"), Link(3, "eth9")},
                   {Addr(4, "10.0.0.7", 24), Addr(2, "10.0.0.1", 24), Addr(3, "10.0.1.1", 24)},
                   {4}),
             {{u"10.0.0.0/24", u"eth0,wlan0", {"eth0", "wlan0"}, CT::Unmanaged, IS::Yes},
              {u"10.0.1.0/24", u"eth9", {"eth9"}, CT::Unmanaged, IS::No}}},
        Case{"the first IPv4 address decides, whatever follows",
             State({Link(2, "eth0")},
                   {Addr(2, "2001:db8::1", 64), Addr(2, "10.0.0.1", 8), Addr(2, "172.16.0.1", 12)}),
             {{u"10.0.0.0/8", u"eth0", {"eth0"}, CT::Unmanaged, IS::No}}},
        Case{"IPv6 only: the first global prefix; link-local ones are passed over",
             State({Link(2, "eth0")},
                   {Addr(2, "fe80::1", 64, false, RT_SCOPE_LINK), Addr(2, "2001:db8:1::5", 64),
                    Addr(2, "2001:db8:2::5", 56)}),
             {{u"2001:db8:1::/64", u"eth0", {"eth0"}, CT::Unmanaged, IS::No}}},
        Case{"no address of its own: unidentified, one network per interface; "
             "only link-local addresses: ad hoc; none at all: unknown",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "fe80::1", 64, false, RT_SCOPE_LINK)}),
             {{u"Unidentified network (eth0)", u"eth0", {"eth0"}, CT::AdHoc, IS::No},
              {u"Unidentified network (eth1)", u"eth1", {"eth1"}, CT::Unknown, IS::No}}},
        Case{"an IPv4 link-local address and an IPv6 one: ad hoc",
             State({Link(2, "eth0")},
                   {Addr(2, "169.254.3.4", 16), Addr(2, "fe80::1", 64, false, RT_SCOPE_LINK)}),
             {{u"169.254.0.0/16", u"eth0", {"eth0"}, CT::AdHoc, IS::No}}},
        Case{"link-local addresses with a finite lifetime: still ad hoc",
             State({Link(2, "eth0")},
                   {Addr(2, "169.254.3.4", 16, true),
                    Addr(2, "fe80::1", 64, true, RT_SCOPE_LINK)}),
             {{u"169.254.0.0/16", u"eth0", {"eth0"}, CT::AdHoc, IS::No}}},
        Case{"public 169.x addresses beside 169.254/16 are not link-local: unmanaged",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "169.1.2.3", 16), Addr(3, "169.255.1.2", 16)}),
             {{u"169.1.0.0/16", u"eth0", {"eth0"}, CT::Unmanaged, IS::No},
              {u"169.255.0.0/16", u"eth1", {"eth1"}, CT::Unmanaged, IS::No}}},
        Case{"any address with a finite lifetime: managed",
             State({Link(2, "eth0"), Link(3, "eth1")},
                   {Addr(2, "10.0.0.1", 24), Addr(3, "10.0.0.2", 24),
                    Addr(3, "2001:db8::2", 64, true)}),
             {{u"10.0.0.0/24", u"eth0,eth1", {"eth0", "eth1"}, CT::Managed, IS::No}}},
        Case{"down, without carrier and loopback interfaces are no network",
             State({Link(1, "lo", kUp | IFF_LOOPBACK), Link(2, "down0", IFF_LOWER_UP),
                    Link(3, "nocarrier0", IFF_UP), Link(4, "eth0")},
                   {Addr(1, "127.0.0.1", 8), Addr(2, "10.2.0.1", 24), Addr(3, "10.3.0.1", 24),
                    Addr(4, "10.4.0.1", 24)},
                   {1, 2, 3}),
             {{u"10.4.0.0/24", u"eth0", {"eth0"}, CT::Unmanaged, IS::No}}},
        Case{"routes that could not be read: internet unknown",
             State({Link(2, "eth0")}, {Addr(2, "10.0.0.1", 24)}, {}, false),
             {{u"10.0.0.0/24", u"eth0", {"eth0"}, CT::Unmanaged, IS::Unknown}}},
        Case{"nothing up: no networks", State({Link(1, "lo", kUp | IFF_LOOPBACK)}, {}), {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(BuildNetworks, AsksTheDevicesOnlyAboutMembers) {
  FakeDevices devices;
  RtnlSnapshot state = State({Link(2, "eth0"), Link(3, "down0", 0)}, {});
  BuildNetworks(state, devices);
  EXPECT_EQ(devices.queries, 1);
}

TEST(BuildNetworks, NamesInUtf8BecomeUtf16) {
  FakeDevices devices;
  const auto results = BuildNetworks(State({Link(2, "n\xc3\xa4t0")}, {}), devices);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].name, u"Unidentified network (n\u00e4t0)");
  EXPECT_EQ(results[0].comment, u"n\u00e4t0");
  EXPECT_FALSE(results[0].context.has_value());
  EXPECT_FALSE(results[0].queryString.has_value());
}

}  // namespace
