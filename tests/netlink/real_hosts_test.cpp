// SPDX-License-Identifier: MIT
// Networks of real hosts, as the provider lists them: leases and router
// advertisements from real servers (dnsmasq, radvd) taken by real clients
// (dhclient, udhcpc, the kernel's SLAAC) over a veth pair whose far side
// lives in a namespace of its own, the LAN's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/netlink/provider_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/netns.h"

namespace {

using namespace provider_test;
using namespace std::chrono_literals;
using tarnwick::testing::ChildProcess;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

// What a client's script does with a lease, as Debian's dhclient-script
// does (addresses with the lease's lifetimes) but with nothing written
// outside the test's directory.
constexpr const char* kDhclientScript = R"(#!/bin/sh
case "$reason" in
  BOUND|RENEW|REBIND|REBOOT)
    ip -4 addr add "$new_ip_address/$new_subnet_mask" dev "$interface" \
      valid_lft "$new_dhcp_lease_time" preferred_lft "$new_dhcp_lease_time"
    [ -n "$new_routers" ] && ip -4 route add default via "${new_routers%% *}" dev "$interface" ;;
  BOUND6|RENEW6|REBIND6)
    ip -6 addr add "$new_ip6_address/$new_ip6_prefixlen" dev "$interface" scope global \
      valid_lft "$new_max_life" preferred_lft "$new_preferred_life" ;;
esac
exit 0
)";
// udhcpc: the address forever (as busybox's ifconfig sets it), the default
// route marked as DHCP's, as clients that mark their routes do.
constexpr const char* kUdhcpcScript = R"(#!/bin/sh
case "$1" in
  bound|renew)
    ip -4 addr add "$ip/$mask" dev "$interface"
    [ -n "$router" ] && ip -4 route add default via "${router%% *}" dev "$interface" proto dhcp ;;
esac
exit 0
)";

struct Host {
  const char* what;
  std::vector<std::string> lan;     // commands in the LAN's namespace (LAN is its name)
  std::vector<std::string> server;  // the server there: argv, with DIR for the scratch directory
  std::vector<std::string> client;  // here; empty: none (the kernel's SLAAC)
  std::u16string name;              // of va's network once all is done
  ConnectivityType connectivity;
  InternetState internet;
  // What `ip addr` and `ip route` must show of va for the case to be the
  // one it says it is.
  std::vector<std::string> shows = {};
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class RealHosts : public ::testing::TestWithParam<Host> {};

TEST_P(RealHosts, NameTheirNetworkAsTheLanDoes) {
  RunInNetworkNamespace([] {
    const Host& host = GetParam();
    SCOPED_TRACE(host.what);
    char pattern[] = "/tmp/tarnwick-hosts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The LAN's namespace lives as long as the sleeper in it.
    ChildProcess lan({"unshare", "--net", "sleep", "600"});
    ASSERT_TRUE(lan.started());
    const std::string in = "nsenter --net=/proc/" + std::to_string(lan.pid()) + "/ns/net ";
    ASSERT_TRUE(Sh({"for i in $(seq 100); do [ \"$(readlink /proc/" + std::to_string(lan.pid()) +
                        "/ns/net)\" != \"$(readlink /proc/self/ns/net)\" ] && exit 0; sleep 0.02; "
                        "done; exit 1",
                    "printf '%s' '" + std::string(kDhclientScript) + "' > " + dir +
                        "/dhclient.sh && chmod +x " + dir + "/dhclient.sh",
                    "printf '%s' '" + std::string(kUdhcpcScript) + "' > " + dir +
                        "/udhcpc.sh && chmod +x " + dir + "/udhcpc.sh",
                    "ip link add va type veth peer name vb",
                    "ip link set vb netns " + std::to_string(lan.pid()), in + "ip link set lo up",
                    in + "ip link set vb up", "ip link set va up"}));
    for (const std::string& command : host.lan) {
      ASSERT_TRUE(Sh({in + Replace(command, "DIR", dir)}));
    }
    std::vector<std::unique_ptr<ChildProcess>> running;
    if (!host.server.empty()) {
      std::vector<std::string> argv{"nsenter", "--net=/proc/" + std::to_string(lan.pid()) + "/ns/net"};
      for (const std::string& arg : host.server) argv.push_back(Replace(arg, "DIR", dir));
      running.push_back(std::make_unique<ChildProcess>(argv));
      ASSERT_TRUE(running.back()->started());
    }
    if (!host.client.empty()) {
      std::vector<std::string> argv;
      for (const std::string& arg : host.client) argv.push_back(Replace(arg, "DIR", dir));
      running.push_back(std::make_unique<ChildProcess>(argv));
      ASSERT_TRUE(running.back()->started());
    }

    // Until the kernel shows what the case is about, and the provider
    // lists va's network as expected.
    NetlinkProvider provider;
    std::vector<NetworkResult> results;
    std::string state;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
      state.clear();
      tarnwick::testing::Shell("ip -d addr show dev va; ip route show table all dev va", &state);
      bool shown = true;
      for (const std::string& part : host.shows) shown = shown && state.find(part) != std::string::npos;
      results = Lookup(provider);
      for (const NetworkResult& result : results) {
        if (shown && result.comment == u"va" && result.name == host.name &&
            result.blob ==
                Network(host.name, u"va", {Veth("va")}, host.connectivity, host.internet).blob) {
          found = true;
        }
      }
      if (!found) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(results) << "\n" << state;
    running.clear();
    Sh({"rm -rf " + dir});
  });
}

// The LAN's side: vb with the router's addresses; radvd and dnsmasq as a
// router runs them.
std::vector<std::string> Dnsmasq(std::vector<std::string> more = {}) {
  std::vector<std::string> argv = {
      "dnsmasq",        "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
      "--interface=vb", "--bind-interfaces",    "--user=root",           "--pid-file=",
      "--dhcp-leasefile=DIR/leases", "--dhcp-range=10.70.0.100,10.70.0.200,255.255.255.0,1h",
      "--dhcp-option=option:router,10.70.0.1"};
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, RealHosts,
    ::testing::Values(
        Host{"dhclient's lease (finite) on a LAN that also advertises a SLAAC prefix: named by "
             "the IPv4 subnet, managed",
             {"ip addr add 10.70.0.1/24 dev vb", "ip -6 addr add 2001:db8:72::1/64 dev vb",
              "sysctl -qw net.ipv6.conf.all.forwarding=1"},
             // Router advertisements with the prefix for SLAAC.
             Dnsmasq({"--dhcp-range=2001:db8:72::,ra-only,64,1h", "--enable-ra"}),
             {"dhclient", "-d", "-4", "-sf", "DIR/dhclient.sh", "-lf", "DIR/dhclient.leases",
              "-pf", "DIR/dhclient.pid", "va"},
             u"10.70.0.0/24",
             ConnectivityType::Managed,
             InternetState::Yes,
             {"dynamic", "inet6 2001:db8:72:", "default via fe80"}},
        Host{"udhcpc's lease (valid_lft forever) with its route proto dhcp: managed too",
             {"ip addr add 10.70.0.1/24 dev vb"},
             Dnsmasq(),
             {"udhcpc", "-f", "-i", "va", "-s", "DIR/udhcpc.sh", "-t", "20", "-T", "1"},
             u"10.70.0.0/24",
             ConnectivityType::Managed,
             InternetState::Yes,
             {"valid_lft forever", "proto dhcp"}},
        Host{"a DHCPv6 lease (a /128) is named by the /64 that the router advertises on-link",
             {"ip -6 addr add 2001:db8:72::1/64 dev vb", "sysctl -qw net.ipv6.conf.all.forwarding=1",
              "ip addr add 10.70.0.1/24 dev vb"},
             // Addresses by DHCPv6 only; the prefix advertised on-link.
             Dnsmasq({"--dhcp-range=2001:db8:72::100,2001:db8:72::1ff,64,1h", "--enable-ra"}),
             // It binds to the link-local address: once that is usable.
             {"sh", "-c",
              "for i in $(seq 600); do [ -n \"$(ip -6 addr show dev va scope link)\" ] &&"
              " [ -z \"$(ip -6 addr show dev va tentative)\" ] && break; sleep 0.05; done;"
              " exec dhclient -d -6 -sf DIR/dhclient.sh -lf DIR/dhclient6.leases"
              " -pf DIR/dhclient6.pid va"},
             u"2001:db8:72::/64",
             ConnectivityType::Managed,
             InternetState::Yes,
             {"/128 scope global", "2001:db8:72::/64 proto kernel"}},
        Host{"radvd: of two SLAAC prefixes, the deprecated lower one does not name it",
             {"sysctl -qw net.ipv6.conf.all.forwarding=1",
              "printf 'interface vb { AdvSendAdvert on; MinRtrAdvInterval 3; MaxRtrAdvInterval 4;"
              " prefix 2001:db8:73::/64 { AdvPreferredLifetime 0; };"
              " prefix 2001:db8:74::/64 { }; };' > DIR/radvd.conf"},
             {"radvd", "-n", "-C", "DIR/radvd.conf", "-p", "DIR/radvd.pid", "-m", "stderr"},
             {},
             u"2001:db8:74::/64",
             ConnectivityType::Managed,
             InternetState::Yes,
             {"deprecated"}},
        Host{"promote_secondaries: the promoted secondary keeps its subnet's place",
             {},
             {},
             {"sh", "-c",
              "sysctl -qw net.ipv4.conf.va.promote_secondaries=1 &&"
              " ip addr add 10.0.0.1/24 dev va && sleep 0.05 && ip addr add 10.0.0.2/24 dev va &&"
              " sleep 0.05 && ip addr add 10.9.0.1/24 dev va && sleep 0.05 &&"
              " ip addr del 10.0.0.1/24 dev va && sleep 600"},
             u"10.0.0.0/24",
             ConnectivityType::Unmanaged,
             InternetState::No,
             {"10.9.0.1/24", "10.0.0.2/24"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
