// SPDX-License-Identifier: MIT
// The rtnl model against the kernel, in a namespace of the test's
// own: after a sequence of changes it equals a fresh dump, internet is
// where the kernel routes it (listed and watched), and a flood of address
// changes leaves lookups and change requests working.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/netlink/device/device_query.h"
#include "platform/netlink/model/logical_networks.h"
#include "platform/netlink/model/rtnl_model.h"
#include "tests/netlink/provider_fixture.h"
#include "tests/support/netns.h"

namespace {

using namespace provider_test;
using namespace std::chrono_literals;
using tarnwick::netlink::AddressRecord;
using tarnwick::netlink::RtnlSnapshot;
using tarnwick::netlink::NetlinkProviderOptions;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;
using tarnwick::testing::Shell;

// Links by index; IPv4 addresses per link in the kernel's order (the first
// routable one names a network); IPv6 ones by address: an address that
// finishes duplicate address detection is announced then, not where the
// kernel's list holds it, and no network reads their order.
RtnlSnapshot Normalised(RtnlSnapshot state) {
  // The snapshots are compared as vectors, element by element, so both sides must be in one order.
  // A link's index is unique within its namespace, so no two links tie and a plain sort gives a
  // single result.
  std::sort(state.links.begin(), state.links.end(),
            [](const auto& a, const auto& b) { return a.index < b.index; });
  // The sort has to be stable: two IPv4 addresses of one link compare equal here, so they stay in
  // the order the snapshot had them, and a difference in that order still fails the comparison.
  // With std::sort they could change places, which would hide a real difference or invent one.
  std::stable_sort(state.addresses.begin(), state.addresses.end(),
                   [](const AddressRecord& a, const AddressRecord& b) {
                     if (a.family == AF_INET6 && b.family == AF_INET6 && a.index == b.index) {
                       // Two IPv6 addresses of the same link are ordered by their bytes, so
                       // fe80::1 comes after 2001:db8::1 whichever was announced first.
                       return a.address < b.address;
                     }
                     // Everything else goes by link and then family. AF_INET is less than AF_INET6
                     // on Linux, so a link's IPv4 addresses stand before its IPv6 ones, and the
                     // comparator remains a strict weak ordering across the mix.
                     return std::pair(a.index, a.family) < std::pair(b.index, b.family);
                   });
  // Routes as a set: events put a route where a dump would not.
  std::sort(state.routes.begin(), state.routes.end(), [](const auto& a, const auto& b) {
    // Both ties list the same fields in the same order, and a field added to one must be added to
    // the other at the same place, or the comparison is no longer an ordering. std::tie holds
    // references, so the interface lists are compared without being copied.
    return std::tie(a.family, a.table, a.destination, a.destinationLength, a.priority, a.type,
                    a.outputInterfaces, a.nexthop) < std::tie(b.family, b.table, b.destination,
                                                              b.destinationLength, b.priority,
                                                              b.type, b.outputInterfaces, b.nexthop);
  });
  // Rules, nexthops, link routes and the internet lists are left in the order the snapshot has
  // them. A model that holds the right entries there in another order than a dump therefore counts
  // as different.
  return state;
}

std::string Bytes(std::uint8_t family, const std::array<std::uint8_t, 16>& bytes) {
  std::string out;
  for (int i = 0; i < (family == AF_INET ? 4 : 16); ++i) {
    out += (i ? "." : "") + std::to_string(bytes[i]);
  }
  return out;
}

// Prints a snapshot one entry to a line, for the message of a failed comparison, where the model's
// text and the dump's can be set side by side. Same decides whether they agree; this text has no
// part in that.
std::string Describe(const RtnlSnapshot& s) {
  std::ostringstream out;
  for (const auto& l : s.links) out << "link " << l.index << " " << l.name << " " << l.flags << "\n";
  for (const auto& a : s.addresses) {
    // The int() casts matter: a stream writes a std::uint8_t as a character, so a family of 2
    // would come out as a control byte instead of a digit.
    out << "addr " << a.index << " family " << int(a.family) << " /" << int(a.prefixLength)
        << " scope " << int(a.scope) << " flags " << a.flags << " finite " << a.finiteLifetime
        << " bytes";
    for (int i = 0; i < (a.family == AF_INET ? 4 : 16); ++i) out << " " << int(a.address[i]);
    out << "\n";
  }
  for (const auto& r : s.routes) {
    out << "route family " << int(r.family) << " /" << int(r.destinationLength) << " table "
        << r.table << " metric " << r.priority << " nexthop " << r.nexthop << " via";
    for (int i : r.outputInterfaces) out << " " << i;
    if (r.hasSource) out << " src " << Bytes(r.family, r.source);
    out << "\n";
  }
  for (const auto& r : s.rules) {
    out << "rule family " << int(r.family) << " priority " << r.priority << " action "
        << int(r.action) << " table " << r.table << (r.invert ? " not" : "") << " fwmark "
        << r.fwmark << "\n";
  }
  for (const auto& n : s.nexthops) {
    out << "nexthop " << n.id << " dev " << n.outputInterface << " group";
    for (auto id : n.group) out << " " << id;
    out << "\n";
  }
  for (const auto& r : s.linkRoutes) {
    // Takes the first output interface without looking at the size, so an entry of linkRoutes must
    // name at least one interface.
    out << "link route family " << int(r.family) << " /" << int(r.destinationLength) << " table "
        << r.table << " metric " << r.priority << " proto " << int(r.protocol) << " gateway "
        << r.hasGateway << " dev " << r.outputInterfaces[0]
        << (r.hasSource ? " src " + Bytes(r.family, r.source) : "") << "\n";
  }
  out << "routes known " << s.routesKnown << ":";
  // The two internet lists run in parallel: entry i of internetFamilies belongs to interface i.
  // Interface 10 with families value 1 is printed as 10/1. The size check keeps the printing
  // within bounds if the lists differ in length, which is a case a failure message may have to
  // show.
  for (std::size_t i = 0; i < s.internetInterfaces.size(); ++i) {
    out << " " << s.internetInterfaces[i];
    if (i < s.internetFamilies.size()) out << "/" << s.internetFamilies[i];
  }
  return out.str();
}

// Compares in order, so both snapshots must have gone through Normalised first. A list added to
// the snapshot has to be added here as well, and to Describe, or the tests pass without looking at
// it.
bool Same(const RtnlSnapshot& a, const RtnlSnapshot& b) {
  return a.links == b.links && a.addresses == b.addresses &&
         a.internetInterfaces == b.internetInterfaces &&
         a.internetFamilies == b.internetFamilies && a.routesKnown == b.routesKnown &&
         a.routes == b.routes && a.rules == b.rules && a.nexthops == b.nexthops &&
         a.linkRoutes == b.linkRoutes;
}

// A fresh dump: what a model of its own reads when it is built.
int FreshDump(RtnlSnapshot* out) {
  // The model is built anew on each call, so it has seen no events and holds nothing but what the
  // kernel reports now. That is what makes it a measure for the provider's long-lived model, and
  // its counters are separate from that model's.
  tarnwick::netlink::RtnlModel fresh({});
  // An error is passed on as the nonzero code, and the output is left as it was, so a caller must
  // not read it after a failure.
  if (int error = fresh.CatchUp()) return error;
  *out = fresh.State();
  return 0;
}

// The model (brought up to date by a lookup) equals a fresh dump, and so do
// the networks built from each. The two are read one after the other, and
// the kernel may still be finishing a change: carrier comes a moment after
// a link goes up, and an IPv6 address is in the dump at once but announced
// from a work queue that waits for the rtnl lock, which namespaces being
// torn down elsewhere on the machine can hold for seconds. So they are
// read again until they agree, for as long as the test may run.
::testing::AssertionResult ModelEqualsFreshDump(NetlinkProvider& provider) {
  RtnlSnapshot model, fresh;
  std::vector<NetworkResult> fromModel, fromDump;
  // A steady clock, so a change of the machine's time can neither cut the wait short nor stretch
  // it.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The test for the deadline comes last, so at least one full comparison is made, and a state
  // that agrees at once costs no sleep.
  do {
    // The lookup has to come before ModelState: it is what makes the model take in the events
    // waiting on its socket. Read the other way round, the state would be the one from before the
    // change and the networks the ones from after it.
    fromModel = Lookup(provider);
    model = Normalised(provider.ModelState());
    RtnlSnapshot dumped;
    // A dump that fails ends the check at once and is not tried again; the loop is there for
    // states that differ, not for errors.
    if (int error = FreshDump(&dumped)) {
      return ::testing::AssertionFailure() << "fresh dump failed: " << error;
    }
    // The sorted state goes into a copy. BuildNetworks below gets the dump as it was read, since
    // the order of addresses can decide a network's name; sorted input could give other networks
    // than the provider does.
    fresh = Normalised(dumped);
    tarnwick::netlink::IoctlDeviceQuery devices;
    fromDump = tarnwick::netlink::BuildNetworks(dumped, devices);
    // Both halves are needed. The states may agree while the networks built from them do not, for
    // instance if the provider kept an old list of networks after its model had moved on.
    if (Same(model, fresh) && fromModel == fromDump) return ::testing::AssertionSuccess();
    // A short pause between rounds leaves the kernel time to finish its change. A state that stays
    // wrong is compared again for the whole minute before the test fails.
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  // What is printed is the last round's pair, so a difference shown here is one that was still
  // there at the deadline, not a passing one.
  return ::testing::AssertionFailure() << "model:\n"
                                       << Describe(model) << "\nfresh dump:\n"
                                       << Describe(fresh) << "\nnetworks from the model:\n"
                                       << ::testing::PrintToString(fromModel)
                                       << "\nfrom the dump:\n"
                                       << ::testing::PrintToString(fromDump);
}

// One case of the table below. The strings are shell commands run as they stand; a step may change
// several things, but the comparison sees only their joint result, so changes that should be
// checked one by one belong in separate steps.
struct Sequence {
  const char* what;
  std::vector<std::string> setup;  // after the veth pair, before the model is built
  std::vector<std::string> steps;  // each followed by a comparison
};

// Holds no state of its own, since the namespace and the provider live inside the test body. The
// plain TESTs further down use the same suite name but not this class; they don't collide because
// the parameterised suite is registered with the Namespaces/ prefix.
class ModelAfterChanges : public ::testing::TestWithParam<Sequence> {};

TEST_P(ModelAfterChanges, EqualsAFreshDump) {
  // The body runs inside a lambda, so a failed ASSERT returns from the lambda and ends the test's
  // work there. It captures nothing: GetParam is static and can be called without the fixture.
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    ASSERT_TRUE(MakeVethPair());
    for (const std::string& command : GetParam().setup) ASSERT_TRUE(Sh({command}));
    // The provider is built after the setup and before the steps. What the setup made reaches the
    // model through its first dump, what the steps make reaches it as events; moving this line
    // changes which of the two a command tests.
    NetlinkProvider provider;
    // Compared once before the first step, so a fault in reading the initial state is not blamed
    // on the event that follows.
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    for (const std::string& step : GetParam().steps) {
      // The trace ends with the loop's pass, so a failure names the one step after which the two
      // states parted.
      SCOPED_TRACE(step);
      ASSERT_TRUE(Sh({step}));
      ASSERT_TRUE(ModelEqualsFreshDump(provider));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, ModelAfterChanges,
    ::testing::Values(
        Sequence{"links down and up",
                 {"ip addr add 10.0.0.1/24 dev va"},
                 {"ip link set va down", "ip link set vb down", "ip link set va up",
                  "ip link set vb up"}},
        Sequence{"IPv4 addresses: primaries, secondaries, scopes, promotion",
                 {"echo 1 > /proc/sys/net/ipv4/conf/va/promote_secondaries"},
                 {"ip addr add 10.0.0.1/24 dev va", "ip addr add 10.0.0.2/24 dev va",
                  "ip addr add 10.1.0.1/16 dev va scope link", "ip addr add 10.2.0.1/24 dev va",
                  "ip addr add 10.0.0.3/24 dev va valid_lft 600 preferred_lft 600",
                  "ip addr del 10.0.0.1/24 dev va", "ip addr del 10.2.0.1/24 dev va",
                  "ip addr change 10.0.0.3/24 dev va valid_lft forever preferred_lft forever"}},
        Sequence{"IPv6 addresses: globals newest first, link-local after",
                 {},
                 {"ip -6 addr add 2001:db8:1::1/64 dev va nodad",
                  "ip -6 addr add fe80::1/64 dev va nodad",
                  "ip -6 addr add 2001:db8:2::1/64 dev va nodad",
                  "ip -6 addr add fd00::1/64 dev va nodad valid_lft 600 preferred_lft 600",
                  "ip -6 addr del 2001:db8:2::1/64 dev va",
                  "ip -6 addr add 2001:db8:3::1/64 dev vb nodad"}},
        Sequence{"default routes added, replaced, removed, and dropped with their link",
                 {"ip addr add 10.0.0.1/24 dev va", "ip addr add 10.1.0.1/24 dev vb",
                  "ip -6 addr add 2001:db8:1::1/64 dev va nodad"},
                 {"ip route add default via 10.0.0.254", "ip route replace default via 10.1.0.254",
                  "ip -6 route add default via 2001:db8:1::ff dev va",
                  "ip route add default via 10.0.0.253 metric 50", "ip route del default metric 50",
                  "ip link set vb down", "ip link set vb up", "ip route add default via 10.1.0.254",
                  "ip addr flush dev vb", "ip -6 route del default"}},
        Sequence{"host prefixes named by on-link routes and gateways; routes of DHCP and RA, "
                 "replaced, and taken silently",
                 {},
                 {"ip -6 addr add 2001:db8:70::18f/128 dev va nodad",
                  "ip -6 route add 2001:db8:70::/64 dev va proto ra",
                  "ip addr add 192.0.2.10/32 dev vb", "ip route add 192.0.2.1 dev vb scope link",
                  "ip route add default via 192.0.2.1 dev vb proto dhcp src 192.0.2.10",
                  "ip route replace 192.0.2.1 dev va scope link",
                  "ip route add 198.51.100.0/24 dev vb proto dhcp",
                  "ip addr add 10.9.0.1/24 dev vb", "ip addr del 192.0.2.10/32 dev vb",
                  "ip link set va down", "ip link set va up",
                  "ip -6 route add 2001:db8:70::/64 dev va proto ra",
                  "ip addr flush dev vb",
                  "ip addr add 10.10.0.1/32 dev vb", "ip route add 10.10.0.0/24 dev vb table 10",
                  "ip -6 route del 2001:db8:70::/64 dev va"}},
        Sequence{"IPv6 multipath routes: hops join by append and prepend (told from the hop "
                 "that came, dumped last), go one by one, beside routes of their key that "
                 "join none; replaced by what joins as they do",
                 {"ip -6 addr add 2001:db8:a::1/64 dev va nodad",
                  "ip -6 addr add 2001:db8:b::1/64 dev vb nodad"},
                 {"ip -6 route add 2000::/3 via 2001:db8:a::ff dev va",
                  "ip -6 route append 2000::/3 via 2001:db8:b::ff dev vb",
                  "ip -6 route prepend 2000::/3 via 2001:db8:a::fe dev va",
                  "ip -6 route append 2000::/3 nexthop via 2001:db8:b::fe dev vb "
                  "nexthop via 2001:db8:a::fd dev va",
                  "ip -6 route append 2000::/3 dev vb",
                  "ip -6 route del 2000::/3 via 2001:db8:a::fe dev va",
                  "ip -6 route del 2000::/3 via 2001:db8:b::ff dev vb",
                  "ip -6 route replace 2000::/3 via 2001:db8:b::fd dev vb",
                  "ip -6 route replace 2000::/3 dev va",
                  "ip -6 route add default via 2001:db8:b::ff dev vb",
                  "ip -6 route append default via 2001:db8:a::ff dev va",
                  "ip -6 route del default via 2001:db8:b::ff dev vb",
                  "ip -6 route del 2000::/3", "ip -6 route del 2000::/3"}},
        Sequence{"IPv4 replacements take the first route of their key, held or not",
                 {"ip addr add 10.0.0.1/24 dev va", "ip addr add 10.1.0.1/24 dev vb"},
                 {"ip route add 10.8.0.0/16 via 10.0.0.254", "ip route append 10.8.0.0/16 dev vb",
                  "ip route replace 10.8.0.0/16 via 10.0.0.253",
                  "ip route replace 10.8.0.0/16 dev va",
                  "ip route add default via 10.0.0.254", "ip route append default dev vb",
                  "ip route replace default via 10.0.0.253", "ip route prepend default dev va",
                  "ip route replace default via 10.1.0.254"}},
        Sequence{"policy rules, nexthop objects and groups, and what takes them silently",
                 {"ip addr add 10.0.0.1/24 dev va", "ip addr add 10.1.0.1/24 dev vb",
                  "ip -6 addr add 2001:db8:1::1/64 dev va nodad"},
                 {"ip route add default dev vb table 51820",
                  "ip rule add not fwmark 0xca6c table 51820",
                  "ip rule add table main suppress_prefixlength 0",
                  "ip rule add from 10.9.0.0/16 table 51820 pref 100",
                  "ip rule add prohibit pref 50", "ip rule del pref 50",
                  "ip -6 rule add not fwmark 0xca6c table 51820",
                  "ip -6 route add default dev va table 51820",
                  "ip rule del not fwmark 0xca6c table 51820",
                  "ip nexthop add id 1 via 10.0.0.254 dev va",
                  "ip nexthop add id 2 via 10.1.0.254 dev vb", "ip nexthop add id 10 group 1/2",
                  "ip route add default nhid 10", "ip route add 0.0.0.0/1 nhid 1 table 51820",
                  "ip nexthop replace id 1 via 10.1.0.253 dev vb", "ip nexthop del id 2",
                  "ip nexthop add id 3 dev va", "ip route replace default nhid 3",
                  "ip link set va down", "ip link set va up", "ip nexthop add id 4 dev vb",
                  "ip route add 128.0.0.0/1 nhid 4", "ip nexthop del id 4"}},
        Sequence{"interfaces created, renamed and deleted",
                 {"ip addr add 10.0.0.1/24 dev va"},
                 {"ip link add name d0 type ifb", "ip link set d0 up",
                  "ip addr add 10.5.0.1/24 dev d0", "ip link set d0 down",
                  "ip link set d0 name d1", "ip link set d1 up", "ip link add name br0 type bridge",
                  "ip link set br0 up", "ip link set vb master br0", "ip link set vb nomaster",
                  "ip link del d1", "ip link del va"}},
        Sequence{"subnets and prefixes come and go; names stay",
                 {"ip addr add 10.0.5.2/24 dev va"},
                 {"ip addr add 10.0.7.2/24 dev va", "ip -6 addr add 2001:db8:5::2/64 dev va nodad",
                  "ip addr add 169.254.10.20/16 dev vb", "ip addr add 192.168.77.5/24 dev vb",
                  "ip -6 addr add 2001:db8:a::1/64 dev vb nodad",
                  "ip -6 addr add fd12:3456::1/64 dev vb nodad",
                  "ip addr add 10.60.0.1 peer 10.61.0.0/24 dev va", "ip addr del 10.0.5.2/24 dev va",
                  "ip -6 addr del 2001:db8:5::2/64 dev va"}},
        Sequence{"duplicate address detection: tentative, done, failed",
                 {"sysctl -qw net.ipv6.neigh.va.retrans_time_ms=600000",
                  "ip -6 addr add 2001:db8:d::1/64 dev vb nodad"},
                 {"ip -6 addr add fe80::5/64 dev va", "ip -6 addr add 2001:db8:e::1/64 dev vb",
                  "ip -6 addr add 2001:db8:f::1/64 dev vb optimistic",
                  "sysctl -qw net.ipv6.neigh.va.retrans_time_ms=1000",
                  "ip -6 addr add 2001:db8:d::1/64 dev va", "ip -6 addr del fe80::5/64 dev va"}},
        Sequence{"a bridge takes ports and lets them go",
                 {"ip link add name br0 type bridge", "ip addr add 172.17.0.1/16 dev br0",
                  "ip addr add 10.0.0.1/24 dev va", "ip link set br0 up"},
                 {"ip link set va master br0", "ip link add name p1 type veth peer name c1",
                  "ip link set p1 master br0 up", "ip link set c1 up", "ip link set va nomaster",
                  "ip link del br0"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Link-local addresses come and go with links going up, renamed and made,
// faster than duplicate address detection ends: each is in a fresh dump
// while tentative and announced only when done, and the model must agree
// with the dump at every step. The steps are drawn at random, from a seed
// given in the output so that a failing run can be repeated.
TEST(ModelAfterChanges, LinkLocalChurnEqualsAFreshDump) {
  RunInNetworkNamespace([] {
    // The pair is made here with fixed indexes, 10 and 11, so the link numbers in a failure's
    // description are the same from one run to the next.
    ASSERT_TRUE(Sh({"ip link add name va index 10 type veth peer name vb index 11",
                    "ip link set va up", "ip link set vb up", "ip addr add 10.0.0.1/24 dev va"}));
    NetlinkProvider provider;
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    // This test draws its seed on each run. To repeat a failing one, put the number from the trace
    // here in place of the draw.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The standard fixes the numbers mt19937 gives for a seed, and the choices below take them by
    // plain remainder. The library's distributions have no such guarantee, so using one would tie
    // a seed to one standard library.
    std::mt19937 random(seed);
    // Counts the pairs made so far, not those still there. It doesn't go down on a delete, so a
    // name is not used twice: after e0 and e1 the next pair is e2, even if e0 is gone.
    int made = 0;
    const auto name = [](int n) { return "e" + std::to_string(n); };
    for (int step = 0; step < 24; ++step) {
      std::string command;
      switch (random() % 5) {
        case 0:
          command = "ip link set va down && ip link set va up";
          break;
        case 1:
          // The link goes down before each change of name and comes up under the new one, so a
          // link-local address starts its detection on vr and is lost again at once. The old name
          // is restored at the end, because later steps look for vb.
          command = "ip link set vb down && ip link set vb name vr && ip link set vr up && "
                    "ip link set vr down && ip link set vr name vb && ip link set vb up";
          break;
        case 2:
          // With made at 0 this creates e0 with its peer e0p and brings up both ends, so two links
          // start on a link-local address of their own at nearly the same time.
          command = "ip link add name " + name(made) + " type veth peer name " + name(made) +
                    "p && ip link set " + name(made) + " up && ip link set " + name(made) + "p up";
          ++made;
          break;
        case 3:
          // The test of made comes first because a remainder by zero is undefined; before the
          // first pair exists the step toggles vb instead. The number drawn may belong to a pair
          // deleted earlier, which is what the || true is for. Deleting one end of a veth pair
          // takes the other with it.
          command = made ? "ip link del " + name(static_cast<int>(random() % made)) + " || true"
                         : "ip link set vb down && ip link set vb up";
          break;
        default:
          // No nodad here, unlike in most fixed sequences: the address is meant to start as
          // tentative. The step number makes the prefix a new one, 2001:db8:7::1 in step 7, so the
          // command is not refused as a duplicate.
          command = "ip -6 addr add 2001:db8:" + std::to_string(step) + "::1/64 dev va";
          break;
      }
      SCOPED_TRACE(command);
      ASSERT_TRUE(Sh({command}));
      ASSERT_TRUE(ModelEqualsFreshDump(provider));
    }
  });
}

// Rules, nexthops, groups and the routes through them change at random
// while links go down and up, which takes nexthops and routes without an
// event; the model must agree with a fresh dump at every step.
TEST(ModelAfterChanges, RoutingChurnEqualsAFreshDump) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip link set lo up", "ip addr add 10.0.0.1/24 dev va",
                    "ip addr add 10.1.0.1/24 dev vb"}));
    NetlinkProvider provider;
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // One draw for each call, so adding or removing a pick changes the later choices of a given
    // seed. The list must not be empty, as its size is the divisor. An initializer_list has no
    // index operator, hence begin()[...], and the result is a copy because the list ends with the
    // call.
    const auto pick = [&](std::initializer_list<std::string> choices) {
      return std::string(choices.begin()[random() % choices.size()]);
    };
    for (int step = 0; step < 30; ++step) {
      // Gives 1 to 4. The group has id 10, outside that range, so the steps that replace or delete
      // a single nexthop can't hit the group by its own id, only through its members. The draw is
      // made in each step, used or not.
      const std::string id = std::to_string(random() % 4 + 1);
      std::string command;
      switch (random() % 8) {
        case 0:
          // Both links are set up again at the end whichever went down, so the next step starts
          // with two working links. What was lost in between, the routes and nexthops through the
          // link, is not put back, and that is the point of the step.
          command = "ip link set " + pick({"va", "vb"}) + " down && ip link set va up && " +
                    "ip link set vb up";
          break;
        case 1:
          command = "ip nexthop replace id " + id + " " +
                    pick({"via 10.0.0.254 dev va", "via 10.1.0.254 dev vb", "blackhole"}) +
                    " || true";  // a group refuses a blackhole
          break;
        case 2:
          // Deleting a nexthop also takes the routes that use it and its place in the group. The
          // id may not exist at that moment, and then the command fails and changes nothing.
          command = "ip nexthop del id " + id + " || true";
          break;
        case 3:
          // Refused unless the named members exist, which depends on the steps before; 1/3/4 needs
          // three of them at once. A replaced group changes where a default route through id 10
          // leads without the route itself being touched.
          command = "ip nexthop replace id 10 group " + pick({"1/2", "2/3", "1/3/4"}) + " || true";
          break;
        case 4:
          command = "ip route replace default nhid " + pick({"1", "2", "10"}) + " || true";
          break;
        case 5:
          // (a gateway whose subnet was flushed is refused)
          command = pick({"ip route replace 0.0.0.0/1 dev vb table 100 && "
                          "ip route replace 128.0.0.0/1 via 10.0.0.254 table 100",
                          "ip route del 128.0.0.0/1 table 100",
                          "ip route replace default via 10.1.0.254 metric 300"}) +
                    " || true";
          break;
        case 6:
          // Adding the step to the priority keeps the added rules apart: 100 to 129 for the marked
          // ones and 200 to 229 for the unreachable ones over the 30 steps. The adds carry no ||
          // true, so a rule the kernel refused would fail the test.
          command = pick({"ip rule add not fwmark 0x1 table 100 pref " + std::to_string(100 + step),
                          "ip rule del table 100 || true", "ip rule add fwmark 0x1 table 100",
                          "ip rule add unreachable pref " + std::to_string(200 + step),
                          "ip rule del unreachable || true"});
          break;
        default:
          command = "ip addr flush dev " + pick({"va", "vb"}) +
                    " && ip addr add 10.0.0.1/24 dev va; ip addr add 10.1.0.1/24 dev vb; true";
          break;
      }
      SCOPED_TRACE(command);
      ASSERT_TRUE(Sh({command}));
      ASSERT_TRUE(ModelEqualsFreshDump(provider));
    }
  });
}

// The seed of a random test: TARNWICK_SEED repeats a run, else a fresh one
// (shown with the test's failures).
unsigned TestSeed() {
  // The text is read as a decimal number. Text that holds no number gives 0, which is a seed like
  // others, so a mistyped value starts a run instead of stopping one.
  if (const char* given = std::getenv("TARNWICK_SEED")) {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

// Routes come, change and go by events (added, replaced, appended and
// deleted, in reached and unreached tables, both families, with metrics,
// multipath hops and types that end a lookup), and go without one when a
// link goes down or away or an address is removed (routes through its
// subnet's gateway, routes with it as their source; an IPv6 one stops
// being their source). The model applies
// what the events carry and reads again what a silent removal can take;
// it must agree with a fresh dump at every step.
TEST(ModelAfterChanges, RouteEventsEqualAFreshDump) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    // Kept as one string because it is needed twice: for the setup and for the step that deletes
    // vc and makes it again. The indexes are fixed so that the new link gets the old one's number,
    // and a route the model failed to drop with the old link would seem to belong to the new one.
    const std::string vc = "ip link add name vc index 12 type veth peer name vd index 13 && "
                           "ip link set vc up && ip link set vd up && "
                           "ip addr add 10.2.0.1/24 dev vc && "
                           "ip -6 addr add 2001:db8:c::1/64 dev vc nodad";
    ASSERT_TRUE(Sh({"ip link set lo up", vc, "ip addr add 10.0.0.1/24 dev va",
                    "ip addr add 10.1.0.1/24 dev vb", "ip addr add 10.1.0.2/24 dev vb",
                    "ip -6 addr add 2001:db8:a::1/64 dev va nodad",
                    "ip -6 addr add 2001:db8:b::1/64 dev vb nodad",
                    "ip rule add table 100 pref 100", "ip -6 rule add table 100 pref 100"}));
    NetlinkProvider provider;
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    const unsigned seed = TestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TARNWICK_SEED repeats it)");
    std::mt19937 random(seed);
    const auto pick = [&](std::initializer_list<std::string> choices) {
      return std::string(choices.begin()[random() % choices.size()]);
    };
    for (int step = 0; step < 60; ++step) {
      // Table and metric are drawn before the switch, in steps that don't use them too. The
      // leading space belongs to the choice: an empty one adds nothing to the command and leaves
      // the route in the main table.
      const std::string table = pick({"", " table 100", " table 200"});
      const std::string metric = pick({"", " metric 100", " metric 300"});
      std::string command;
      switch (random() % 9) {
        case 0:
        case 1:
          // Two of the nine numbers lead here, so changes of IPv4 routes come about twice as often
          // as other steps. Few destinations and metrics are on offer on purpose of collision: the
          // verbs differ only when a route with the same key is already there.
          command = "ip route " + pick({"add", "replace", "append", "prepend"}) + " " +
                    pick({"default", "0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8", "172.16.0.0/12"}) +
                    " " +
                    pick({"via 10.0.0.254", "via 10.1.0.254", "via 10.1.0.253 src 10.1.0.2",
                          "dev vc", "dev vc scope host", "dev vc src 10.1.0.2",
                          "nexthop via 10.0.0.254 nexthop via 10.2.0.254"}) +
                    table + metric;
          break;
        case 2:
          // The two /4 prefixes are the halves of 2000::/3, so routes to them can together cover
          // what one route covers. Gateways on va and vb and the multipath form let IPv6 routes of
          // one key join into one with several hops.
          command = "ip -6 route " + pick({"add", "replace", "append", "prepend"}) + " " +
                    pick({"default", "2000::/3", "2000::/4", "3000::/4"}) + " " +
                    pick({"via 2001:db8:a::ff dev va", "via 2001:db8:b::ff dev vb", "dev vc",
                          "via 2001:db8:b::fe dev vb src 2001:db8:a::1",
                          "nexthop via 2001:db8:a::ff dev va nexthop via 2001:db8:c::ff dev vc"}) +
                    table + metric;
          break;
        case 3:
          command = "ip " + pick({"", "-6 "}) + "route del " +
                    pick({"default", "0.0.0.0/1", "128.0.0.0/1", "10.0.0.0/8", "2000::/3"}) +
                    table + pick({"", metric});
          break;
        case 4:
          // These types name no link and no gateway. As a replace, the command can turn an
          // ordinary default into one that ends the lookup, or with throw sends it on to the next
          // rule, while the key stays as it was.
          command = "ip route replace " + pick({"blackhole", "unreachable", "prohibit", "throw"}) +
                    " " + pick({"default", "0.0.0.0/1"}) + table + metric;
          break;
        case 5:
          // IPv6 tells what a link down takes, unless told not to.
          command = "sysctl -qw net.ipv6.route.skip_notify_on_dev_down=" + pick({"0", "0", "1"}) +
                    " && ip link set " + pick({"va", "vb", "vc"}) + " down && ip link set va up && " +
                    "ip link set vb up && ip link set vc up";
          break;
        case 6:
          command = pick({"ip addr del 10.1.0.2/24 dev vb && ip addr add 10.1.0.2/24 dev vb",
                          "ip addr del 10.0.0.1/24 dev va && ip addr add 10.0.0.1/24 dev va",
                          "ip addr flush dev vb && ip addr add 10.1.0.1/24 dev vb && "
                          "ip addr add 10.1.0.2/24 dev vb",
                          "ip -6 addr del 2001:db8:a::1/64 dev va && "
                          "ip -6 addr add 2001:db8:a::1/64 dev va nodad",
                          // vb's source address held by another link too, or no more
                          "ip addr add 10.1.0.2/32 dev vc", "ip addr del 10.1.0.2/32 dev vc"});
          break;
        case 7:
          // Deleting vc also removes its peer vd, so both names and both indexes are free when the
          // string makes them again.
          command = "ip link del vc && " + vc;
          break;
        default:
          // One command that removes many routes, by table or by link, which gives the model a run
          // of deletions to apply in a single lookup.
          command = "ip route flush" + pick({" table 100", " table 200", " dev vb"});
          break;
      }
      // In the shell && and || bind equally from the left, so this covers the whole chain: if a
      // delete at its start fails, the add after it is skipped and the command still counts as
      // done. The comparison below is therefore what tests the step, not the command's result.
      command += " || true";  // many are refused (a route that exists, or not)
      SCOPED_TRACE(command);
      ASSERT_TRUE(Sh({command}));
      ASSERT_TRUE(ModelEqualsFreshDump(provider));
    }
    // A multipath route through a link that goes down is read again.
    ASSERT_TRUE(Sh({"ip route replace 10.0.0.0/8 nexthop via 10.0.0.254 nexthop via 10.2.0.254",
                    "ip link set va down", "ip link set va up"}));
    // The lookup inside this comparison is what makes the model act on the link change, so the
    // counters below have to be read after it.
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    // Every event applied as it came, every silent removal dropped as the
    // kernel does or read again by its link: all routes were dumped once,
    // when the model was built.
    EXPECT_EQ(provider.ModelStats().routeDumps, 1u);
    // This holds whatever the seed drew, because the multipath route above is made and cut after
    // the random steps in each run.
    EXPECT_GT(provider.ModelStats().linkRouteDumps, 0u);
  });
}

// What the kernel drops without an event, the model drops by the
// kernel's rule without reading anything again; where the rule leaves it
// open (a multipath route, a source address held elsewhere, a table
// kernels treat differently, IPv6 told not to tell), it reads that link's
// routes in that table. Either way it equals a fresh dump.
struct SilentCase {
  const char* what;
  std::vector<std::string> setup;  // va 10.0.0.1/24 and 10.9.0.1/24, vc 10.2.0.1/24
  std::string change;
  // Checked both ways: a case that says false fails if the model reads again, even when the state
  // it ends with is right.
  bool read;  // the routes of a link are read again
};

class SilentRemovals : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentRemovals, AreDroppedAsTheKernelDropsThemAndReadOnlyWhereItCannotTell) {
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    ASSERT_TRUE(MakeVethPair());
    // The setup commands of the cases build on this layout. Two addresses on va let a case remove
    // one while the other keeps the link's IPv4 alive, and vc is a second link for routes that
    // must outlive a change on va.
    ASSERT_TRUE(Sh({"ip link add name vc index 12 type veth peer name vd index 13",
                    "ip link set vc up", "ip link set vd up", "ip addr add 10.0.0.1/24 dev va",
                    "ip addr add 10.9.0.1/24 dev va", "ip addr add 10.2.0.1/24 dev vc",
                    "ip -6 addr add 2001:db8:a::1/64 dev va nodad"}));
    for (const std::string& command : GetParam().setup) ASSERT_TRUE(Sh({command}));
    NetlinkProvider provider;
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    // Taken after the first comparison, so reads caused by building the model are not charged to
    // the change.
    const std::uint64_t reads = provider.ModelStats().linkRouteDumps;
    // The change is one string, so that two removals joined by && reach the model together, before
    // its next lookup.
    ASSERT_TRUE(Sh({GetParam().change}));
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    // The order matters: the comparison above runs the lookup in which the model takes in the
    // change, and before it the count could not have moved. How many reads were made is left open;
    // only whether there were some is compared with the case.
    EXPECT_EQ(provider.ModelStats().linkRouteDumps > reads, GetParam().read);
    // A full dump would also end in the right state, so the comparison alone would not notice a
    // model that fell back on one.
    EXPECT_EQ(provider.ModelStats().routeDumps, 1u);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, SilentRemovals,
    ::testing::Values(
        SilentCase{"a link down takes its routes in every table, but those of host scope",
                   {"ip route add default via 10.0.0.254", "ip route add 10.5.0.0/24 dev va scope host",
                    "ip route add 10.6.0.0/24 dev va table 100",
                    "ip route add 0.0.0.0/1 via 10.0.0.254 table 100"},
                   "ip link set va down",
                   false},
        SilentCase{"a multipath route through a link that goes down",
                   {"ip route add 10.0.0.0/8 nexthop via 10.0.0.254 dev va nexthop via 10.2.0.254 dev vc"},
                   "ip link set va down",
                   true},
        SilentCase{"an address removed beside another: a gateway in its prefix stays",
                   {"ip route add default via 10.0.0.254"},
                   "ip addr del 10.0.0.1/24 dev va",
                   false},
        SilentCase{"the last address removed takes every route through the link",
                   {"ip addr del 10.9.0.1/24 dev va", "ip route add default via 10.0.0.254",
                    "ip route add 10.5.0.0/24 dev va scope host"},
                   "ip addr del 10.0.0.1/24 dev va",
                   false},
        SilentCase{"an address gone takes the main table's routes with it as their source",
                   {"ip route add 10.7.0.0/24 dev vc src 10.0.0.1",
                    "ip route add 0.0.0.0/1 via 10.2.0.254 src 10.0.0.1"},
                   "ip addr del 10.0.0.1/24 dev va",
                   false},
        SilentCase{"such a route in another table is read again",
                   {"ip route add 10.8.0.0/24 dev vc src 10.0.0.1 table 100"},
                   "ip addr del 10.0.0.1/24 dev va",
                   true},
        SilentCase{"the address held on another link too: its routes are read again",
                   {"ip addr add 10.0.0.1/32 dev vc", "ip route add 10.7.0.0/24 dev vc src 10.0.0.1"},
                   "ip addr del 10.0.0.1/24 dev va",
                   true},
        SilentCase{"an IPv6 address removed stops being the source of routes in every table, "
                   "through any link, but of those through a nexthop object",
                   {"ip -6 route add 3000::/4 dev vc src 2001:db8:a::1",
                    "ip -6 route add 2000::/3 via 2001:db8:a::ff dev va src 2001:db8:a::1 "
                    "table 100",
                    "ip -6 route add 2000::/4 src 2001:db8:a::1 nexthop via 2001:db8:a::ff dev va "
                    "nexthop via 2001:db8:a::fe dev va",
                    "ip -6 nexthop add id 6 dev vc",
                    "ip -6 route add 2000::/5 nhid 6 src 2001:db8:a::1"},
                   "ip -6 addr del 2001:db8:a::1/64 dev va",
                   false},
        SilentCase{"held on another link it stays; a link-local one only through its holder",
                   {"ip -6 addr add 2001:db8:a::1/128 dev vc nodad",
                    "ip -6 route add 3000::/4 dev vc src 2001:db8:a::1",
                    "ip -6 route add 2000::/3 via 2001:db8:a::ff dev va src 2001:db8:a::1",
                    "ip -6 addr add fe80::77/64 dev va nodad",
                    "ip -6 addr add fe80::77/64 dev vc nodad",
                    "ip -6 route add 5000::/4 dev va src fe80::77",
                    "ip -6 route add 6000::/4 dev vc src fe80::77"},
                   "ip -6 addr del 2001:db8:a::1/64 dev va && ip -6 addr del fe80::77/64 dev va",
                   false},
        SilentCase{"an IPv6 address lost with its link leaves sources alone: read again",
                   {"ip -6 route add 3000::/4 dev vc src 2001:db8:a::1"},
                   "ip link set va down",
                   true},
        SilentCase{"and so does one lost with IPv6 disabled on its link",
                   {"ip -6 route add 3000::/4 dev vc src 2001:db8:a::1"},
                   "sysctl -qw net.ipv6.conf.va.disable_ipv6=1",
                   true},
        SilentCase{"IPv6 tells what a link down takes",
                   {"ip -6 route add 2000::/3 via 2001:db8:a::ff dev va",
                    "ip -6 route add 3000::/4 dev va"},
                   "ip link set va down",
                   false},
        SilentCase{"IPv6 told not to tell: its routes are read again",
                   {"ip -6 route add 2000::/3 via 2001:db8:a::ff dev va",
                    "sysctl -qw net.ipv6.route.skip_notify_on_dev_down=1"},
                   "ip link set va down",
                   true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Counts completions of change requests.
class CountingSink : public tarnwick::sockets::ChangeSink {
 public:
  // The result passed in is ignored: a completion counts whatever it reports. The count changes
  // under the lock, so a waiter can't test it and fall asleep between the change and the
  // notification.
  void Complete(DWORD) override {
    std::lock_guard lock(mutex_);
    ++count_;
    completed_.notify_all();
  }
  // The bound only keeps a broken provider from hanging the run.
  bool WaitForOne() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a completion that arrived before the call is
    // seen at once, and a spurious wakeup doesn't end the wait. The result is false when 20
    // seconds pass with the count still at 0.
    return completed_.wait_for(lock, 20s, [&] { return count_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable completed_;
  int count_ = 0;
};

// The member names of the networks that show internet, space-separated.
std::string WithInternet(const std::vector<NetworkResult>& networks) {
  std::string names;
  for (const NetworkResult& network : networks) {
    // The connectivity blob is the chain's last; its second word is the
    // internet state.
    const auto& b = *network.blob;
    // Reads four bytes at a byte offset as a little-endian number: 02 01 00 00 gives 258. The top
    // byte is widened to unsigned before the shift, since as an int a value of 128 or more would
    // be moved into the sign bit.
    const auto word = [&](std::size_t at) {
      return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    };
    // The word 8 bytes into an entry is the offset of the next one, counted from the start of the
    // blob, and 0 marks the last. If the first entry says 48 and the word at 56 is 0, the loop
    // stops at 48 and the state is read from 64.
    std::size_t at = 0;
    while (word(at + 8) != 0) at = word(at + 8);
    // A network in another internet state is left out altogether, so a test that expects an empty
    // string expects no network with internet.
    if (word(at + 16) != static_cast<std::uint32_t>(InternetState::Yes)) continue;
    if (!names.empty()) names += ' ';
    // The cast keeps the low byte of each character, which is enough for the ASCII interface names
    // these tests use. The names follow the order of the lookup, so an expected "va vb" would not
    // match "vb va".
    for (char16_t c : network.comment.value_or(u"")) names += static_cast<char>(c);
  }
  return names;
}

// va on 10.0.0.1/24 and 2001:db8:a::1/64, vb on 10.1.0.1/24 and
// 2001:db8:b::1/64; the situation; the networks with internet; a change
// under a watch, which completes its request; the networks with internet
// after it.
struct Situation {
  const char* what;
  std::vector<std::string> setup;
  // Written the way WithInternet returns it, as is the field for the state after the change; an
  // empty string means no network has internet. The comparison is with a std::string, so it goes
  // by the text and not by the pointer.
  const char* internet;
  std::vector<std::string> change;
  const char* after;
};

class InternetAsTheKernelRoutesIt : public ::testing::TestWithParam<Situation> {};

TEST_P(InternetAsTheKernelRoutesIt, IsListedAndWatched) {
  RunInNetworkNamespace([] {
    SCOPED_TRACE(GetParam().what);
    ASSERT_TRUE(MakeVethPair());
    // Both links get an address in both families before the case's own setup, so that its routes
    // find their gateways on-link and each link can show up as a network.
    ASSERT_TRUE(Sh({"ip addr add 10.0.0.1/24 dev va", "ip addr add 10.1.0.1/24 dev vb",
                    "ip -6 addr add 2001:db8:a::1/64 dev va nodad",
                    "ip -6 addr add 2001:db8:b::1/64 dev vb nodad"}));
    for (const std::string& command : GetParam().setup) ASSERT_TRUE(Sh({command}));
    NetlinkProvider provider;
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    // Checked before the watch is set, so a wrong start is told apart from a change the watch
    // missed.
    EXPECT_EQ(WithInternet(Lookup(provider)), GetParam().internet);

    WSAQUERYSETW query{};
    query.dwSize = sizeof query;
    // Declared after the provider, so it is destroyed before it when the body ends. It must live
    // through the change, because the request is made on it.
    std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
    ASSERT_EQ(provider.BeginLookup(query, LUP_RETURN_ALL, &lookup), 0);
    auto sink = std::make_shared<CountingSink>();
    // The request has to be in place before the first command of the change. Made afterwards, it
    // would wait for a change that had already happened.
    ASSERT_EQ(lookup->RequestChange(sink), 0);
    for (const std::string& command : GetParam().change) ASSERT_TRUE(Sh({command}));
    // An EXPECT, so that after a watch that saw nothing the checks below still run and show
    // whether the lookup at least has the right answer.
    EXPECT_TRUE(sink->WaitForOne()) << "the watch saw no change";
    // Asks anew instead of relying on the completion. A change may take several commands, and the
    // watch can complete after the first of them, when the state is still halfway.
    EXPECT_EQ(WithInternet(Lookup(provider)), GetParam().after);
    EXPECT_TRUE(ModelEqualsFreshDump(provider));
  });
}

// What counts is where an unmarked packet can end up. In the throw case the throw route in table
// 100 has no metric and comes before the default at metric 50, so the lookup leaves the table for
// main and finds va alone; with it gone, vb is reached as well. In the kill switch case the
// blackhole in table 51820 ends the lookup, so va has no internet though main holds its default,
// until a route through vb replaces the blackhole.
INSTANTIATE_TEST_SUITE_P(
    Namespaces, InternetAsTheKernelRoutesIt,
    ::testing::Values(
        Situation{"wg-quick's policy routing: the tunnel, and the default it leaves for marked "
                  "traffic",
                  {"ip route add default via 10.0.0.254", "ip route add default dev vb table 51820",
                   "ip rule add not fwmark 0xca6c table 51820",
                   "ip rule add table main suppress_prefixlength 0"},
                  "va vb",
                  {"ip rule del not fwmark 0xca6c table 51820"},
                  "va"},
        Situation{"OpenVPN's IPv4 split defaults",
                  {"ip route add default via 10.0.0.254"},
                  "va",
                  {"ip route add 0.0.0.0/1 via 10.1.0.254", "ip route add 128.0.0.0/1 via 10.1.0.254"},
                  "va vb"},
        Situation{"IPv6 split defaults, and 2000::/3 in two pieces",
                  {"ip -6 route add 2000::/4 dev va", "ip -6 route add 3000::/4 dev va"},
                  "va",
                  {"ip -6 route add ::/1 via 2001:db8:b::ff",
                   "ip -6 route add 8000::/1 via 2001:db8:b::ff"},
                  "va vb"},
        Situation{"a multipath default",
                  {},
                  "",
                  {"ip route add default nexthop via 10.0.0.254 dev va nexthop via 10.1.0.254 dev vb"},
                  "va vb"},
        Situation{"a default by a nexthop object, which is deleted",
                  {"ip nexthop add id 1 via 10.0.0.254 dev va", "ip route add default nhid 1"},
                  "va",
                  {"ip nexthop del id 1"},
                  ""},
        Situation{"a default by a nexthop group, one member of which is deleted",
                  {"ip nexthop add id 1 via 2001:db8:a::ff dev va",
                   "ip nexthop add id 2 via 2001:db8:b::ff dev vb", "ip nexthop add id 10 group 1/2",
                   "ip -6 route add default nhid 10"},
                  "va vb",
                  {"ip nexthop del id 2"},
                  "va"},
        Situation{"a nexthop object moved to another link",
                  {"ip nexthop add id 1 via 10.0.0.254 dev va", "ip route add default nhid 1"},
                  "va",
                  {"ip nexthop replace id 1 via 10.1.0.254 dev vb"},
                  "vb"},
        Situation{"a backup default with a higher metric",
                  {"ip route add default via 10.0.0.254 metric 100",
                   "ip route add default via 10.1.0.254 metric 200"},
                  "va vb",
                  {"ip route del default via 10.1.0.254 metric 200"},
                  "va"},
        Situation{"blackhole, unreachable and prohibit defaults: the prohibit one before the "
                  "main table ends the lookup until its rule goes",
                  {"ip route add blackhole default", "ip -6 route add unreachable default",
                   "ip route add prohibit default table 100", "ip rule add table 100 pref 100"},
                  "",
                  {"ip route replace default via 10.0.0.254", "ip rule del pref 100"},
                  "va"},
        Situation{"goto the main table past an unreachable rule",
                  {"ip route add default via 10.0.0.254", "ip rule add pref 1000 unreachable",
                   "ip rule add pref 500 goto 32766"},
                  "va",
                  {"ip rule del pref 500"},
                  ""},
        Situation{"goto past the main table",
                  {"ip route add default via 10.0.0.254", "ip rule add pref 500 goto 32767"},
                  "",
                  {"ip rule del pref 500"},
                  "va"},
        Situation{"a VPN's kill switch, then its tunnel",
                  {"ip route add default via 10.0.0.254",
                   "ip rule add pref 32765 not fwmark 51820 table 51820",
                   "ip route add blackhole default table 51820"},
                  "",
                  {"ip route replace default dev vb table 51820"},
                  "va vb"},
        Situation{"a throw default before the table's own",
                  {"ip route add default via 10.0.0.254", "ip route add throw default table 100",
                   "ip route add default dev vb table 100 metric 50",
                   "ip rule add pref 100 table 100"},
                  "va",
                  {"ip route del throw default table 100"},
                  "va vb"},
        Situation{"a table that only marked traffic reaches, then all",
                  {"ip route add default via 10.1.0.254 table 300",
                   "ip rule add fwmark 7 table 300"},
                  "",
                  {"ip rule add table 300 pref 300"},
                  "vb"},
        Situation{"a prohibit rule before the main table",
                  {"ip route add default via 10.0.0.254"},
                  "va",
                  {"ip rule add prohibit pref 10"},
                  ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Nobody reads the model's socket between two lookups, so a burst larger
// than its buffer overflows it; the next lookup resynchronises.
TEST(ModelAfterChanges, AnOverflowResynchronisesIt) {
  RunInNetworkNamespace([] {
    ASSERT_TRUE(MakeVethPair());
    ASSERT_TRUE(Sh({"ip link add name ifb0 index 20 type ifb", "ip link set ifb0 up"}));
    NetlinkProviderOptions options;
    // Small on purpose. An address message has at least a 16-byte header and 8 bytes of address
    // data, so the 400 below come to 9600 bytes or more, over twice this size.
    options.changeReceiveBuffer = 4096;
    NetlinkProvider provider(options);
    // The model is brought up to date first, so the socket is empty and the burst alone fills it.
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    std::string batch;
    for (int i = 0; i < 400; ++i) {
      batch += "addr add 10.8." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1) +
               "/32 dev ifb0\n";
    }
    // These two come last, when the buffer is already full, and they touch other links than the
    // flood does. A model that kept only the events it had received would miss them and differ
    // from the dump.
    batch += "addr add 10.0.0.1/24 dev va\nlink set vb down\n";
    // One ip process works through the whole batch, and no lookup happens in between to empty the
    // socket. The text goes to printf as its format, so it must hold no percent sign.
    ASSERT_TRUE(Sh({"printf '" + batch + "' | ip -batch -"}));
    ASSERT_TRUE(ModelEqualsFreshDump(provider));
    // Shows that the test did what it is for. If the buffer had been large enough, the comparison
    // above would pass by plain events and prove nothing about resynchronising.
    EXPECT_GE(provider.ModelStats().resyncs, 1u) << "the socket never overflowed";
  });
}

}  // namespace
