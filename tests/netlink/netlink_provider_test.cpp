// SPDX-License-Identifier: MIT
// The provider against the kernel: a namespace of the test's own, set up
// with real interfaces, addresses and routes.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tests/netlink/provider_fixture.h"
#include "tests/support/netns.h"

namespace {

using namespace provider_test;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;
using CT = ConnectivityType;
using IS = InternetState;

// Compares the networks NetlinkProvider reports for small interface layouts with lists written out
// by hand. A table pairs shell commands with the expected results and feeds one parameterised
// test; three plain tests take up tunnels and devices without a speed, the result flags and the
// name space filter. Each test body runs inside RunInNetworkNamespace and goes in the same order:
// build the interfaces, create the provider, look up, compare. The provider comes after the
// set-up, so these tests don't depend on it noticing later changes. The last test also drives
// BeginLookup, Peek, Advance and End by hand.
struct Case {
  // Printed through SCOPED_TRACE when a check fails; the generated test names are just Case0,
  // Case1 and so on.
  const char* what;
  std::vector<std::string> commands;  // after the veth pair is made
  // The complete answer in order, compared as a whole: an extra, missing or swapped network fails
  // the case, and an empty list means that nothing may be reported.
  std::vector<NetworkResult> expected;
};

// The plain TESTs below use the same suite name but not this fixture, so GetParam() is not for
// them. The table's cases run as Namespaces/KernelNetworks.
class KernelNetworks : public ::testing::TestWithParam<Case> {};

TEST_P(KernelNetworks, AreReportedAsDefined) {
  // The lambda captures nothing and can still call GetParam(), which is static. A failed ASSERT
  // returns from the lambda, so no lookup runs on a half-built layout.
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    ASSERT_TRUE(MakeVethPair());
    for (const std::string& command : GetParam().commands) ASSERT_TRUE(Sh({command}));
    NetlinkProvider provider;
    // Starts at a value that is not success, so the check for 0 passes only if Lookup really wrote
    // the error.
    int error = -1;
    const auto results = Lookup(provider, LUP_RETURN_ALL, &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(results, GetParam().expected);
  });
}

// Some cases rest on kernel behaviour. Deleting va takes its veth peer vb along, so the bridge
// case starts without either; br0 has index 30 and c1 to c3 have 41 to 43, which gives the
// expected order. The duplicate address case polls up to 100 times, 0.1 s apart, and fails if
// dadfailed never shows. A retransmit time of 600000 ms keeps fe80::5 tentative for the whole
// lookup. Setting vb down takes the carrier from va, so its address yields no network. Names
// follow position: a case inserted midway renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Namespaces, KernelNetworks,
    ::testing::Values(
        Case{"two subnets, ordered by index; a default route gives internet yes",
             {"ip link set lo up", "ip addr add 10.0.1.1/24 dev vb",
              "ip addr add 10.0.0.1/24 dev va", "ip route add default via 10.0.0.254 dev va"},
             {Network(u"10.0.0.0/24", u"va", {Veth("va")}, CT::Unmanaged, IS::Yes, {"10.0.0.0/24"}),
              Network(u"10.0.1.0/24", u"vb", {Veth("vb")}, CT::Unmanaged, IS::No, {"10.0.1.0/24"})}},
        Case{"two interfaces on the same subnet form one network",
             {"ip addr add 10.0.0.2/24 dev vb", "ip addr add 10.0.0.1/24 dev va"},
             {Network(u"10.0.0.0/24", u"va,vb", {Veth("va"), Veth("vb")}, CT::Unmanaged,
                      IS::No, {"10.0.0.0/24"})}},
        Case{"IPv6 only, with an IPv6 default route; no address at all is unidentified",
             {"ip -6 addr add 2001:db8:1::1/64 dev va nodad",
              "ip -6 route add default via 2001:db8:1::ff dev va"},
             {Network(u"2001:db8:1::/64", u"va", {Veth("va")}, CT::Unmanaged, IS::Yes,
                      {"2001:db8:1::/64"}),
              Network(u"Unidentified network (vb)", u"vb", {Veth("vb")}, CT::Unknown, IS::No)}},
        Case{"only a link-local address: unidentified and ad hoc; a finite lifetime: managed",
             {"ip -6 addr add fe80::1/64 dev va nodad",
              "ip addr add 10.5.0.1/16 dev vb valid_lft 3600 preferred_lft 1800"},
             {Network(u"Unidentified network (va)", u"va", {Veth("va")}, CT::AdHoc, IS::No),
              Network(u"10.5.0.0/16", u"vb", {Veth("vb")}, CT::Managed, IS::No, {"10.5.0.0/16"})}},
        Case{"every subnet and prefix of a network is listed; the first subnet names it",
             {"ip addr add 10.0.5.2/24 dev va", "ip addr add 10.0.7.2/24 dev va",
              "ip -6 addr add 2001:db8:5::2/64 dev va nodad"},
             {Network(u"10.0.5.0/24", u"va", {Veth("va")}, CT::Unmanaged, IS::No,
                      {"10.0.5.0/24", "10.0.7.0/24", "2001:db8:5::/64"}),
              Network(u"Unidentified network (vb)", u"vb", {Veth("vb")}, CT::Unknown, IS::No)}},
        Case{"a zeroconf address added before the LAN's does not name it",
             {"ip addr add 169.254.10.20/16 dev va", "ip addr add 192.168.77.5/24 dev va",
              "ip route add default via 192.168.77.1"},
             {Network(u"192.168.77.0/24", u"va", {Veth("va")}, CT::Unmanaged, IS::Yes,
                      {"169.254.0.0/16", "192.168.77.0/24"}),
              Network(u"Unidentified network (vb)", u"vb", {Veth("vb")}, CT::Unknown, IS::No)}},
        Case{"IPv6 only with a ULA and more addresses: the global prefix names it",
             {"ip -6 addr add 2001:db8:a::1/64 dev va nodad",
              "ip -6 addr add fd12:3456::1/64 dev va nodad",
              "ip -6 addr add 2001:db8:a::99/64 dev va nodad"},
             {Network(u"2001:db8:a::/64", u"va", {Veth("va")}, CT::Unmanaged, IS::No,
                      {"2001:db8:a::/64", "fd12:3456::/64"}),
              Network(u"Unidentified network (vb)", u"vb", {Veth("vb")}, CT::Unknown, IS::No)}},
        Case{"a bridge with three veth ports is one network (its speed its ports'); the "
             "ports are none",
             {"ip link del va", "ip link add name br0 index 30 type bridge",
              "ip addr add 172.17.0.1/16 dev br0",
              "for i in 1 2 3; do ip link add name p$i index 3$i type veth peer name c$i "
              "index 4$i && ip link set p$i master br0 up && ip link set c$i up; done",
              "ip link set br0 up"},
             {Network(u"172.17.0.0/16", u"br0", {Veth("br0")}, CT::Unmanaged, IS::No,
                      {"172.17.0.0/16"}),
              Network(u"Unidentified network (c1)", u"c1", {Veth("c1")}, CT::Unknown, IS::No),
              Network(u"Unidentified network (c2)", u"c2", {Veth("c2")}, CT::Unknown, IS::No),
              Network(u"Unidentified network (c3)", u"c3", {Veth("c3")}, CT::Unknown, IS::No)}},
        Case{"a peer address is named by the peer's prefix, as its route",
             {"ip addr add 10.60.0.1 peer 10.61.0.0/24 dev va"},
             {Network(u"10.61.0.0/24", u"va", {Veth("va")}, CT::Unmanaged, IS::No,
                      {"10.61.0.0/24"}),
              Network(u"Unidentified network (vb)", u"vb", {Veth("vb")}, CT::Unknown, IS::No)}},
        Case{"an address that failed duplicate address detection counts nowhere",
             {"ip -6 addr add 2001:db8:d::1/64 dev vb nodad", "ip -6 addr add 2001:db8:d::1/64 dev va",
              "for i in $(seq 100); do ip -6 addr show dev va | grep -q dadfailed && exit 0; "
              "sleep 0.1; done; exit 1"},
             {Network(u"Unidentified network (va)", u"va", {Veth("va")}, CT::Unknown, IS::No),
              Network(u"2001:db8:d::/64", u"vb", {Veth("vb")}, CT::Unmanaged, IS::No,
                      {"2001:db8:d::/64"})}},
        Case{"a link-local address in duplicate address detection counts nowhere",
             {"sysctl -qw net.ipv6.neigh.va.retrans_time_ms=600000",
              "ip -6 addr add fe80::5/64 dev va", "ip -6 addr show dev va | grep -q tentative"},
             {Network(u"Unidentified network (va)", u"va", {Veth("va")}, CT::Unknown, IS::No),
              Network(u"Unidentified network (vb)", u"vb", {Veth("vb")}, CT::Unknown, IS::No)}},
        Case{"loopback, an interface whose peer is down and a down interface give none",
             {"ip link set lo up", "ip addr add 10.0.0.1/24 dev va", "ip link set vb down",
              "ip link add name ifb0 index 20 type ifb", "ip addr add 10.2.0.1/24 dev ifb0"},
             {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A tun device counts as a tunnel while a process holds it open (it has
// carrier only then); ifb reports no speed.
TEST(KernelNetworks, TunnelAndDeviceWithoutSpeed) {
  RunInNetworkNamespace([] {
    const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    // GTEST_SKIP returns from the lambda, so a machine without the device skips the test instead
    // of failing it.
    if (tun < 0) GTEST_SKIP() << "no /dev/net/tun: " << std::strerror(errno);
    ifreq request{};
    std::strcpy(request.ifr_name, "tun0");
    // IFF_TUN asks for a device carrying IP packets, without Ethernet headers; IFF_NO_PI leaves
    // out the extra packet information header.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // Creates tun0 and ties it to this descriptor, so it has to come before the ip commands that
    // name it.
    ASSERT_EQ(ioctl(tun, TUNSETIFF, &request), 0) << std::strerror(errno);
    ASSERT_TRUE(Sh({"ip link set tun0 up", "ip addr add 10.9.0.1/24 dev tun0",
                    "ip link add name ifb0 index 20 type ifb", "ip link set ifb0 up",
                    "ip addr add 192.168.5.1/24 dev ifb0"}));
    NetlinkProvider provider;
    // The inner braces hold interface type, speed and name: type 131 for the tunnel, type 6 with
    // speed 0 for ifb0. The explicit index 20 puts ifb0 after tun0.
    EXPECT_EQ(Lookup(provider),
              (std::vector<NetworkResult>{
                  Network(u"10.9.0.0/24", u"tun0", {{131, 10'000'000, "tun0"}}, CT::Unmanaged, IS::No,
                          {"10.9.0.0/24"}),
                  Network(u"192.168.5.0/24", u"ifb0", {{6, 0, "ifb0"}}, CT::Unmanaged, IS::No,
                          {"192.168.5.0/24"})}));
    close(tun);
  });
}

// Only va gets an address, so entry 0 is the named subnet on va and entry 1 the unidentified
// network on vb. Each lookup asks for different flags and checks both what is filled in and what
// stays unset.
TEST(KernelNetworks, ResultsCarryOnlyWhatTheFlagsAskFor) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va"}));
    NetlinkProvider provider;
    const auto names = Lookup(provider, LUP_RETURN_NAME);
    // Must be an ASSERT: the lines below index into the vector.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, u"10.0.0.0/24");
    EXPECT_FALSE(names[0].comment || names[0].blob || names[0].context || names[0].queryString);
    EXPECT_TRUE(names[0].prefixes.empty());
    const auto blobs = Lookup(provider, LUP_RETURN_BLOB | LUP_RETURN_COMMENT);
    ASSERT_EQ(blobs.size(), 2u);
    // Looks at vb on purpose: a network without a subnet still gets its comment, the interface
    // name, and a blob.
    EXPECT_FALSE(blobs[1].name.has_value());
    EXPECT_EQ(blobs[1].comment, u"vb");
    EXPECT_TRUE(blobs[1].blob.has_value());
    const auto addresses = Lookup(provider, LUP_RETURN_ADDR);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].prefixes, tarnwick::sockets::Prefixes({"10.0.0.0/24"}));
    EXPECT_FALSE(addresses[0].name.has_value());
  });
}

// A lookup restricted to the NLA name space sees what one over all name
// spaces sees; another name space is refused.
TEST(KernelNetworks, TheNlaNameSpaceAloneOrAmongAllIsAnsweredAndAnotherRefused) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va"}));
    NetlinkProvider provider;
    const std::vector<NetworkResult> everywhere = Lookup(provider);
    // Keeps the later comparison from passing on two empty lists.
    ASSERT_EQ(everywhere.size(), 2u);
    // Hides the table's Case inside this lambda.
    struct Case {
      DWORD nameSpace;
      int error;
    };
    // Flags and layout stay the same for the three queries, so a different outcome can come only
    // from the name space.
    for (const Case& c : {Case{NS_ALL, 0}, Case{NS_NLA, 0}, Case{12 /* NS_DNS */, WSAEINVAL}}) {
      SCOPED_TRACE(c.nameSpace);
      WSAQUERYSETW query{};
      query.dwSize = sizeof query;
      query.dwNameSpace = c.nameSpace;
      std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
      ASSERT_EQ(provider.BeginLookup(query, LUP_RETURN_ALL, &lookup), c.error);
      if (c.error != 0) {
        // A refused query must leave the pointer empty; the continue then keeps the loop below
        // from dereferencing it.
        EXPECT_FALSE(lookup);
        continue;
      }
      std::vector<NetworkResult> results;
      const NetworkResult* result = nullptr;
      // Peek shows the current result without moving on, and Advance steps past it. The result is
      // copied before Advance, so the test doesn't rely on the pointer outliving the step. Any
      // nonzero Peek ends the loop; if that came too early, the list would be short and the
      // comparison with everywhere would fail.
      while (lookup->Peek(&result) == 0) {
        results.push_back(*result);
        lookup->Advance();
      }
      EXPECT_EQ(lookup->End(), 0);
      EXPECT_EQ(results, everywhere);
    }
  });
}

}  // namespace
