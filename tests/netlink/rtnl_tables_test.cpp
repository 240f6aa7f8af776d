// SPDX-License-Identifier: MIT
// The model's tables and its network cache without a kernel: records
// parsed from built messages, what each did to its entry, which links'
// networks are built again, and which results are kept.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/netlink/model/network_cache.h"
#include "platform/netlink/wire/rtnl_parse.h"
#include "platform/netlink/model/rtnl_tables.h"
#include "tests/netlink/result_printer.h"
#include "tests/netlink/scripted_kernel.h"

namespace {

using namespace rtnl_test;
using tarnwick::netlink::NetworkCache;
using tarnwick::netlink::NetworkList;
using tarnwick::netlink::RtnlRecord;
using tarnwick::netlink::RtnlTables;
using tarnwick::netlink::SameNetworks;
using Entry = RtnlTables::Entry;

// EXPECT_EQ does not stop the test, so a message that fails to parse is reported here and the
// record is still returned and applied. The builders below return this result after their Datagram
// has gone out of scope, so the record is used when the message bytes no longer exist.
RtnlRecord RecordOf(const nlmsghdr* message) {
  RtnlRecord record;
  EXPECT_EQ(tarnwick::netlink::ParseMessage(message, &record),
            tarnwick::netlink::ParseResult::kRecord);
  return record;
}

// The family is written over the finished header, which is how the bridge case below turns an
// ordinary link message into a port notice (AF_BRIDGE) for the same index.
RtnlRecord NewLink(const Link& link, std::uint8_t family = AF_UNSPEC) {
  Datagram d;
  nlmsghdr* m = PutLink(d, link);
  static_cast<ifinfomsg*>(mnl_nlmsg_get_payload(m))->ifi_family = family;
  return RecordOf(m);
}
RtnlRecord GoneLink(const Link& link) {
  Datagram d;
  nlmsghdr* m = PutLink(d, link);
  // Only the type differs from NewLink's message, so index and name are those of the link to
  // remove. GoneAddress and GoneRoute work the same way.
  m->nlmsg_type = RTM_DELLINK;
  return RecordOf(m);
}
RtnlRecord NewAddress(const Address& address) {
  Datagram d;
  return RecordOf(PutAddress(d, address));
}
RtnlRecord GoneAddress(const Address& address) {
  Datagram d;
  nlmsghdr* m = PutAddress(d, address);
  m->nlmsg_type = RTM_DELADDR;
  return RecordOf(m);
}
RtnlRecord NewRoute(const Route& route) {
  Datagram d;
  return RecordOf(PutRoute(d, route));
}
RtnlRecord GoneRoute(const Route& route) {
  Datagram d;
  nlmsghdr* m = PutRoute(d, route);
  m->nlmsg_type = RTM_DELROUTE;
  return RecordOf(m);
}
RtnlRecord NewRule(const Rule& rule) {
  Datagram d;
  return RecordOf(PutRule(d, rule));
}

// Up with carrier. The cases pass IFF_UP alone for a link that has lost its carrier, and 0 for one
// switched off; the tables treat both as down.
constexpr std::uint32_t kUp = IFF_UP | IFF_LOWER_UP;

// A port of the bridge br0 (20).
RtnlRecord PortLink(const Link& link) {
  Datagram d;
  nlmsghdr* m = PutLink(d, link);
  // mnl_attr_put_u32 appends at the message's tail and grows nlmsg_len, so the attribute has to go
  // in before RecordOf parses. 20 must stay the index Fill gives br0.
  mnl_attr_put_u32(m, IFLA_MASTER, 20);
  return RecordOf(m);
}

// eth0 (2) and eth1 (3) on 10.0.0.0/24, eth2 (4) on 10.1.0.0/24 with the
// default route, eth3 (5) down with an address; eth4 (21) a port of the
// bridge br0 (20); eth5 (22) IPv6 only, with a tentative address (what a
// dump of it holds: the tables leave it out).
void Fill(RtnlTables& tables) {
  tables.ReplaceLinks({NewLink({2, "eth0"}).link, NewLink({3, "eth1"}).link,
                       NewLink({4, "eth2"}).link, NewLink({5, "eth3", IFF_UP}).link,
                       NewLink({20, "br0", kUp, ARPHRD_ETHER, "bridge"}).link,
                       PortLink({21, "eth4"}).link, NewLink({22, "eth5"}).link});
  // eth0 and eth1 have addresses in one subnet and so share a single network; several tests rely
  // on this to split and rejoin it.
  tables.ReplaceAddresses({NewAddress({2, "10.0.0.1", 24}).address,
                           NewAddress({3, "10.0.0.2", 24}).address,
                           NewAddress({4, "10.1.0.1", 24}).address,
                           NewAddress({5, "10.5.0.1", 24}).address,
                           NewAddress({22, "2001:db8:5::1", 64}).address,
                           NewAddress({22, "2001:db8:7::8", 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF,
                                       IFA_F_TENTATIVE}).address});
  // Rules are tried by rising priority: local at 0, main at 32766. That leaves room for the cases'
  // rule at 100, where a prohibit ends the lookup before main and its default route are reached.
  // Only IPv4 rules are given, yet an IPv6 default route is still expected to count.
  tables.ReplaceRules({NewRule({AF_INET, 0, RT_TABLE_LOCAL}).rule,
                       NewRule({AF_INET, 32766, RT_TABLE_MAIN}).rule},
                      true);
  // Prefix length 0 in the main table, leaving by eth2 (4): this is the route that the default
  // route, blackhole and prohibit cases act on, and the reason they expect link 4 to be marked.
  tables.ReplaceRoutes({NewRoute({AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, {4}}).route}, true);
}

// The record is a function, not a value, so that the message is built and parsed inside the
// running test, where a parse failure is reported against its own case. In `applied`, the first
// value is what became of the entry; the second is true in just those cases that list a dirty
// link.
struct Event {
  const char* what;
  std::function<RtnlRecord()> record;
  RtnlTables::Applied applied;
  std::vector<int> dirty;        // links whose networks are built again
  // Empty in all the cases below, so each of them also checks that its event asks for no link's
  // routes to be read again.
  std::vector<int> linksToRead = {};  // whose routes are read again
};

class Events : public ::testing::TestWithParam<Event> {};

TEST_P(Events, ChangeTheirEntryAndMarkOnlyTheLinksTheyTouch) {
  SCOPED_TRACE(GetParam().what);
  RtnlTables tables;
  Fill(tables);
  std::vector<int> dirty;
  // The Replace calls in Fill mark everything, and TakeDirty reports that by returning true.
  // Taking it here clears the marks; otherwise the second call would return true again and could
  // not show what the one event touched.
  ASSERT_TRUE(tables.TakeDirty(&dirty));  // every link after the dumps
  EXPECT_EQ(tables.Apply(GetParam().record()), GetParam().applied);
  // False means that the vector names the links one by one, instead of all of them being due.
  EXPECT_FALSE(tables.TakeDirty(&dirty));
  EXPECT_EQ(dirty, GetParam().dirty);
  EXPECT_EQ(tables.LinksToRead(), GetParam().linksToRead);
}

// Every case starts from freshly filled tables, so their order does not matter. The three cases
// that change a default route expect kUnchanged together with true: such a route is not reported
// as an entry, and its effect shows only in the links marked. Tests are named by index because the
// descriptions hold spaces and punctuation that gtest does not accept in names; SCOPED_TRACE
// prints the description instead.
INSTANTIATE_TEST_SUITE_P(
    Records, Events,
    ::testing::Values(
        Event{"a new link", [] { return NewLink({7, "eth7"}); }, {Entry::kAdded, true}, {7}},
        Event{"a link as it was", [] { return NewLink({2, "eth0"}); }, {}, {}},
        Event{"a flag no network shows", [] { return NewLink({2, "eth0", kUp | IFF_PROMISC}); },
              {Entry::kChanged, false}, {}},
        Event{"a link renamed", [] { return NewLink({3, "lan1"}); }, {Entry::kChanged, true}, {3}},
        Event{"a link down", [] { return NewLink({3, "eth1", IFF_UP}); },
              {Entry::kChanged, true}, {3}},
        Event{"a bridge's port notice is not the link",
              [] { return NewLink({3, "eth1", 0}, AF_BRIDGE); }, {}, {}},
        Event{"a link gone", [] { return GoneLink({3, "eth1"}); }, {Entry::kRemoved, true}, {3}},
        Event{"a link never seen gone", [] { return GoneLink({9, "eth9"}); }, {}, {}},
        Event{"the link with the default route down: the route goes silently, and here",
              [] { return NewLink({4, "eth2", 0}); }, {Entry::kChanged, true}, {4}},
        Event{"the link with the default route gone: the route goes with it",
              [] { return GoneLink({4, "eth2"}); }, {Entry::kRemoved, true}, {4}},
        Event{"a second address beside the one that names the network",
              [] { return NewAddress({2, "10.0.0.9", 24}); }, {Entry::kAdded, false}, {}},
        Event{"an IPv6 address: the link's network stays, its facts change",
              [] { return NewAddress({3, "2001:db8::3", 64, RT_SCOPE_UNIVERSE, 600}); },
              {Entry::kAdded, true}, {3}},
        Event{"a lifetime refresh", [] { return NewAddress({2, "10.0.0.1", 24}); }, {}, {}},
        Event{"a lifetime that becomes finite", [] {
                // Link, address and prefix length are those of Fill's entry, so the entry is
                // changed and not added. The refresh case above sends the same address without a
                // finite lifetime and changes nothing.
                return NewAddress({2, "10.0.0.1", 24, RT_SCOPE_UNIVERSE, 600});
              },
              {Entry::kChanged, true}, {2}},
        Event{"the address that names the network gone",
              [] { return GoneAddress({2, "10.0.0.1", 24}); }, {Entry::kRemoved, true}, {2}},
        Event{"an address of a link that is down", [] { return GoneAddress({5, "10.5.0.1", 24}); },
              {Entry::kRemoved, false}, {}},
        Event{"an address never seen gone", [] { return GoneAddress({2, "10.9.9.9", 24}); }, {},
              {}},
        Event{"the last IPv4 address gone where the default route leaves: it goes too",
              [] { return GoneAddress({4, "10.1.0.1", 24}); }, {Entry::kRemoved, true}, {4}},
        Event{"a second subnet on a link: a prefix of its network",
              [] { return NewAddress({2, "10.0.7.1", 24}); }, {Entry::kAdded, true}, {2}},
        Event{"a peer address: the peer's prefix is new",
              [] { return NewAddress({2, "10.0.0.1", 24, RT_SCOPE_UNIVERSE, 0xFFFFFFFF, 0,
                                      "10.61.0.0"}); },
              {Entry::kAdded, true}, {2}},
        Event{"an address of a bridge's port", [] { return NewAddress({21, "10.7.0.1", 24}); },
              {Entry::kAdded, false}, {}},
        Event{"a tentative address counts nowhere",
              [] { return NewAddress({2, "2001:db8::2", 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF,
                                      IFA_F_TENTATIVE}); }, {}, {}},
        Event{"a tentative address gone: never held",
              [] { return GoneAddress({22, "2001:db8:7::8", 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF,
                                       IFA_F_TENTATIVE}); }, {}, {}},
        Event{"duplicate address detection done: the address is added",
              [] { return NewAddress({22, "2001:db8:7::8", 64}); },
              {Entry::kAdded, true}, {22}},
        Event{"an optimistic address counts",
              [] { return NewAddress({22, "2001:db8:6::1", 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF,
                                      IFA_F_TENTATIVE | IFA_F_OPTIMISTIC}); },
              {Entry::kAdded, true}, {22}},
        Event{"a held address that failed duplicate address detection is removed",
              [] { return NewAddress({22, "2001:db8:5::1", 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF,
                                      IFA_F_TENTATIVE | IFA_F_DADFAILED}); },
              {Entry::kRemoved, true}, {22}},
        Event{"a second address in a prefix it has",
              [] { return NewAddress({22, "2001:db8:5::99", 64}); }, {Entry::kAdded, false}, {}},
        Event{"a temporary address in a new prefix: a prefix more, the name stays",
              [] { return NewAddress({22, "2001:db8:1::77", 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF,
                                      IFA_F_TEMPORARY}); },
              {Entry::kAdded, true}, {22}},
        Event{"an IPv6 default route: applied, its link gains internet",
              [] { return NewRoute({AF_INET6, 0, RT_TABLE_MAIN, RTN_UNICAST, {2}}); },
              {Entry::kUnchanged, true}, {2}},
        Event{"a blackhole default put before the unicast one ends the lookup there",
              [] { return NewRoute({AF_INET, 0, RT_TABLE_MAIN, RTN_BLACKHOLE, {}}); },
              {Entry::kUnchanged, true}, {4}},
        Event{"the default route deleted",
              [] {
                // The fields repeat Fill's default route so that it is the one deleted. The flag
                // is set on the parsed record itself, where GoneRoute would send RTM_DELROUTE
                // through the parser.
                RtnlRecord record = NewRoute({AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, {4}});
                record.deleted = true;
                return record;
              },
              {Entry::kUnchanged, true}, {4}},
        Event{"a route to a subnet", [] { return NewRoute({AF_INET, 24, RT_TABLE_MAIN}); }, {},
              {}},
        Event{"a default route of another table: a rule may reach it",
              [] { return NewRoute({AF_INET, 0, 51820, RTN_UNICAST, {2}}); }, {}, {}},
        Event{"a rule to a table without routes", [] { return NewRule({AF_INET, 100, 51820}); },
              {Entry::kAdded, false}, {}},
        Event{"a prohibit rule: the default route's link loses internet",
              [] { return NewRule({AF_INET, 100, 0, FR_ACT_PROHIBIT}); }, {Entry::kAdded, true},
              {4}},
        Event{"a multicast route of the local table",
              [] { return NewRoute({AF_INET6, 8, RT_TABLE_LOCAL, RTN_MULTICAST, {2}, "ff00::"}); },
              {}, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RouteDumps, MarkTheLinksThatGainedOrLostInternetOrAllWhenKnownChanges) {
  RtnlTables tables;
  Fill(tables);
  std::vector<int> dirty;
  tables.TakeDirty(&dirty);
  // An IPv4 default route of the main table; more than one output makes it a multipath route.
  const auto route = [](std::vector<int> outputs, std::uint8_t type = RTN_UNICAST) {
    return NewRoute({AF_INET, 0, RT_TABLE_MAIN, type, std::move(outputs)}).route;
  };
  // The same route that Fill put in: a dump that repeats what is held reports no change.
  EXPECT_FALSE(tables.ReplaceRoutes({route({4})}, true));
  // Link 4 had internet and keeps it, link 2 gains it, so only 2 is marked. The blackhole comes
  // after the unicast route and therefore neither ends the lookup for 2 and 4 nor gives link 3
  // internet.
  EXPECT_TRUE(tables.ReplaceRoutes({route({2, 4}), route({3}, RTN_BLACKHOLE)}, true));
  EXPECT_FALSE(tables.TakeDirty(&dirty));
  EXPECT_EQ(dirty, std::vector<int>{2});
  EXPECT_TRUE(tables.CarriesInternet(2));
  EXPECT_FALSE(tables.CarriesInternet(3));

  // With false the routes count as unknown, not as an empty table. Which links have internet can
  // then no longer be told, so TakeDirty returns true for all of them.
  EXPECT_TRUE(tables.ReplaceRoutes({}, false));
  EXPECT_TRUE(tables.TakeDirty(&dirty));
  EXPECT_FALSE(tables.RoutesKnown());
}

// The networks of the filled tables, rebuilt through the cache.
struct CacheFixture {
  RtnlTables tables;
  NetworkCache cache;
  FakeDevices devices;
  // The cache's own shared pointer is returned, so a test can tell a list that was kept (equal
  // pointers, by EXPECT_EQ) from one that was built again with the same content (SameNetworks).
  // The call also takes the tables' dirty marks, so events applied between two calls are handled
  // together.
  std::shared_ptr<const NetworkList> Update() { return cache.Update(tables, devices); }
};

TEST(NetworkCache, RebuildsOnlyTheNetworksOfTheLinksTouched) {
  CacheFixture f;
  Fill(f.tables);
  const auto first = f.Update();
  // Seven links make four networks: eth0 and eth1 share one, eth2, br0 and eth5 have one each,
  // eth3 is down and eth4 belongs to br0.
  ASSERT_EQ(first->size(), 4u);  // and br0's and eth5's
  EXPECT_EQ((*first)[0]->name, u"10.0.0.0/24");
  EXPECT_EQ((*first)[0]->comment, u"eth0,eth1");

  // Nothing a network shows: the same list.
  f.tables.Apply(NewAddress({2, "10.0.0.9", 24}));
  EXPECT_EQ(f.Update(), first);

  // eth2 leaves its network, which goes; the other keeps its result.
  f.tables.Apply(NewLink({4, "eth2", IFF_UP}));
  const auto second = f.Update();
  ASSERT_EQ(second->size(), 3u);
  // This compares pointers: the list is new, but the network that was not touched is the same
  // result object as before.
  EXPECT_EQ((*second)[0], (*first)[0]);

  // eth1 moves to a network of its own; eth0's network is built again.
  f.tables.Apply(GoneAddress({3, "10.0.0.2", 24}));
  f.tables.Apply(NewAddress({3, "10.3.0.1", 24}));
  const auto third = f.Update();
  // Three networks were left after eth2 went, and eth1's own makes four. It stands second, after
  // eth0's and ahead of those of br0 (20) and eth5 (22).
  ASSERT_EQ(third->size(), 4u);
  EXPECT_EQ((*third)[0]->comment, u"eth0");
  EXPECT_EQ((*third)[1]->name, u"10.3.0.0/24");
}

// The name of the network eth5 (22) is in, and that network's prefixes.
std::pair<std::u16string, std::vector<tarnwick::sockets::AddressPrefix>> Eth5(
    const NetworkList& list) {
  for (const auto& network : list) {
    // The whole comment must match, so a network that eth5 shares with another link is not found.
    // The name is dereferenced unchecked and has to be set.
    if (network->comment == u"eth5") return {*network->name, network->prefixes};
  }
  // With no such network the pair is empty, which matches none of the expected values, so the
  // caller's comparison fails instead of crashing.
  return {};
}

TEST(NetworkCache, NamesStayWhileTheNamingSubnetStaysAndPrefixesFollowTheAddresses) {
  using tarnwick::sockets::Prefixes;
  CacheFixture f;
  Fill(f.tables);
  auto list = f.Update();
  EXPECT_EQ(Eth5(*list), std::pair(std::u16string(u"2001:db8:5::/64"),
                                   Prefixes({"2001:db8:5::/64"})));
  // A ULA, a temporary address and a second address in its prefix.
  struct Step {
    Address address;
    std::u16string name;
    // The full set expected after the step, not just what the step adds: IPv4 before IPv6, each in
    // rising order.
    std::vector<std::string> prefixes;
  } steps[] = {
      {{22, "fd12:3456::1", 64}, u"2001:db8:5::/64", {"2001:db8:5::/64", "fd12:3456::/64"}},
      {{22, "2001:db8:9::1", 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF, IFA_F_TEMPORARY},
       u"2001:db8:5::/64", {"2001:db8:5::/64", "2001:db8:9::/64", "fd12:3456::/64"}},
      {{22, "2001:db8:5::99", 64}, u"2001:db8:5::/64",
       {"2001:db8:5::/64", "2001:db8:9::/64", "fd12:3456::/64"}},
      // A zeroconf address does not name it; the LAN's IPv4 subnet does.
      {{22, "169.254.10.20", 16}, u"2001:db8:5::/64",
       {"169.254.0.0/16", "2001:db8:5::/64", "2001:db8:9::/64", "fd12:3456::/64"}},
      {{22, "192.168.77.5", 24}, u"192.168.77.0/24",
       {"169.254.0.0/16", "192.168.77.0/24", "2001:db8:5::/64", "2001:db8:9::/64",
        "fd12:3456::/64"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.address.text);
    f.tables.Apply(NewAddress(step.address));
    list = f.Update();
    EXPECT_EQ(Eth5(*list), std::pair(step.name, Prefixes(step.prefixes)));
  }
  // The second address in its prefix changed nothing the network shows.
  f.tables.Apply(GoneAddress({22, "2001:db8:5::99", 64}));
  // 2001:db8:5::1 still holds the prefix, so even the list pointer stays the one from the last
  // step.
  EXPECT_EQ(f.Update(), list);
}

TEST(NetworkCache, ADeprecatedPrefixNamesOnlyWhileNoPreferredOneIsThere) {
  CacheFixture f;
  Fill(f.tables);
  // The result is dropped on purpose: the call gets eth5 named 2001:db8:5::/64 in the cache, so
  // the steps change a network that already has a name.
  f.Update();
  const Address lower{22, "2001:db8:3::1", 64, RT_SCOPE_UNIVERSE, 3600};
  const Address five{22, "2001:db8:5::1", 64};
  struct Step {
    Address address;
    std::u16string name;
  } steps[] = {
      {lower, u"2001:db8:3::/64"},
      {{22, lower.text, 64, RT_SCOPE_UNIVERSE, 3600, IFA_F_DEPRECATED}, u"2001:db8:5::/64"},
      {{22, five.text, 64, RT_SCOPE_UNIVERSE, 0xFFFFFFFF, IFA_F_DEPRECATED}, u"2001:db8:3::/64"},
      {five, u"2001:db8:5::/64"},
  };
  // Among prefixes of equal standing the lower one names the network. Step by step: 3 and 5 are
  // both preferred, so 3; 3 is deprecated, so 5; both are deprecated, so 3 again; 5 is preferred
  // once more, so 5. After the first step each address is already held and only its flags change.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.address.flags);
    f.tables.Apply(NewAddress(step.address));
    EXPECT_EQ(Eth5(*f.Update()).first, step.name);
  }
}

// cali7 (30): the host side of a pod's veth, its peer in another namespace.
RtnlRecord ContainerPort() {
  Datagram d;
  nlmsghdr* m = PutLink(d, {30, "cali7", kUp, ARPHRD_ETHER, "veth"});
  // This attribute carries the id of the namespace the other end is in; it is what sets this link
  // apart from a veth whose peer is here.
  mnl_attr_put_u32(m, IFLA_LINK_NETNSID, 3);
  return RecordOf(m);
}

TEST(NetworkCache, AContainerPortIsANetworkOnlyWhileItHasAnAddressOfItsOwn) {
  CacheFixture f;
  Fill(f.tables);
  const auto first = f.Update();
  // Checked before anything is applied: without this flag cali7 would be an ordinary link, and the
  // expectations below would fail without showing why.
  ASSERT_TRUE(ContainerPort().link.peerElsewhere);
  f.tables.Apply(ContainerPort());
  EXPECT_EQ(f.Update(), first) << "no network, and so no change";
  f.tables.Apply(NewAddress({30, "fe80::ecee:eeff:feee:eeee", 64, RT_SCOPE_LINK}));
  EXPECT_EQ(f.Update(), first) << "a link-local address is no address of its own";
  EXPECT_FALSE(f.tables.IsCandidateLink(30));
  EXPECT_TRUE(f.tables.IsContainerPortLink(30));
  f.tables.Apply(NewAddress({30, "10.30.0.1", 24}));
  const auto own = f.Update();
  ASSERT_EQ(own->size(), first->size() + 1);
  EXPECT_EQ(own->back()->name, u"10.30.0.0/24");
  f.tables.Apply(GoneAddress({30, "10.30.0.1", 24}));
  // Compared by content, because a different list was returned in between and this one was built
  // anew.
  EXPECT_TRUE(SameNetworks(*f.Update(), *first));

  // Shown when asked for, as a network of its own.
  f.tables.ShowContainerPorts(true);
  const auto all = f.Update();
  ASSERT_EQ(all->size(), first->size() + 1);
  // Only the link-local address is left on cali7 and it names no subnet, so the name falls back to
  // the link's.
  EXPECT_EQ(all->back()->name, u"Unidentified network (cali7)");
}

// A DHCPv6 lease (a /128) takes its LAN's name from the on-link route that
// router advertisements installed, and is managed by it, event by event.
TEST(NetworkCache, AHostPrefixTakesItsLansSubnetFromTheRouteEvents) {
  CacheFixture f;
  Fill(f.tables);
  f.tables.Apply(NewLink({23, "eth6"}));
  f.tables.Apply(NewAddress({23, "2001:db8:70::18f", 128}));
  // Each call runs Update first, so every check below sees the events applied just before it. The
  // result is empty when eth6 has no network of its own.
  const auto named = [&] {
    for (const auto& network : *f.Update()) {
      if (network->comment == u"eth6") return *network->name;
    }
    return std::u16string();
  };
  EXPECT_EQ(named(), u"2001:db8:70::18f/128");
  const Route onLink{AF_INET6, 64, RT_TABLE_MAIN, RTN_UNICAST, {23}, "2001:db8:70::",
                     0,        256, RTPROT_RA};
  // Unlike a default route, an on-link subnet route is held as an entry and reported as added. It
  // covers eth6's /128, so the network takes the /64 as its name.
  EXPECT_EQ(f.tables.Apply(NewRoute(onLink)), (RtnlTables::Applied{Entry::kAdded, true}));
  EXPECT_EQ(named(), u"2001:db8:70::/64");
  // A route elsewhere, or one no network shows, changes nothing.
  EXPECT_EQ(f.tables.Apply(NewRoute({AF_INET6, 48, RT_TABLE_MAIN, RTN_UNICAST, {22},
                                     "2001:db8:80::"})),
            RtnlTables::Applied{});
  // With the route gone nothing covers the /128 any more, and the name goes back to the address's
  // own prefix.
  EXPECT_EQ(f.tables.Apply(GoneRoute(onLink)), (RtnlTables::Applied{Entry::kRemoved, true}));
  EXPECT_EQ(named(), u"2001:db8:70::18f/128");
  EXPECT_FALSE(f.tables.RoutesNeedDump());
  // A replacement takes the place of the route of its key, as it is.
  Datagram d;
  nlmsghdr* m = PutRoute(d, onLink);
  // The route was deleted above, so there is nothing left to replace and the result is kAdded. As
  // with the delete, the event is enough by itself and no new dump is asked for.
  m->nlmsg_flags |= NLM_F_REPLACE;
  EXPECT_EQ(f.tables.Apply(RecordOf(m)), (RtnlTables::Applied{Entry::kAdded, true}));
  EXPECT_EQ(named(), u"2001:db8:70::/64");
  EXPECT_FALSE(f.tables.RoutesNeedDump());
}

// A port announced before its master is a network until the master comes
// and says it is a bridge; the master's event decides it again.
TEST(NetworkCache, APortWhoseMasterAppearsLaterLeavesItsNetworkThen) {
  CacheFixture f;
  Fill(f.tables);
  const auto first = f.Update();
  Datagram d;
  nlmsghdr* m = PutLink(d, {31, "veth9"});
  // Fill has no link 30, so at this point the tables cannot know what kind of master this is.
  mnl_attr_put_u32(m, IFLA_MASTER, 30);
  f.tables.Apply(RecordOf(m));
  f.tables.Apply(NewAddress({31, "10.31.0.1", 24}));
  ASSERT_EQ(f.Update()->size(), first->size() + 1);
  f.tables.Apply(NewLink({30, "br9", kUp, ARPHRD_ETHER, "bridge"}));
  const auto bridged = f.Update();
  // The count is the same as before br9 came: veth9's network goes and br9's takes its place, so
  // the name has to be checked as well. Only link 30 had an event, yet the network of 31 was
  // decided again.
  ASSERT_EQ(bridged->size(), first->size() + 1);
  EXPECT_EQ(bridged->back()->name, u"Unidentified network (br9)");
}

TEST(NetworkCache, APortOfABridgeLeavesItsNetworkAndComesBackWhenReleased) {
  CacheFixture f;
  Fill(f.tables);
  const auto first = f.Update();
  f.tables.Apply(PortLink({3, "eth1"}));
  const auto ported = f.Update();
  ASSERT_EQ(ported->size(), first->size());
  EXPECT_EQ((*ported)[0]->comment, u"eth0");
  // The message describes the link as a whole; with no IFLA_MASTER in it, eth1 counts as released.
  f.tables.Apply(NewLink({3, "eth1"}));
  EXPECT_TRUE(SameNetworks(*f.Update(), *first));
}

TEST(NetworkCache, KeepsTheListWhenANetworkLeavesAndComesBackTheSame) {
  CacheFixture f;
  Fill(f.tables);
  const auto first = f.Update();
  f.tables.Apply(NewLink({4, "eth2", IFF_UP}));
  // There is no Update between the two events. Link 4 is marked, but its network comes out equal
  // to the one kept, so the very same list is returned.
  f.tables.Apply(NewLink({4, "eth2"}));
  const auto again = f.Update();
  EXPECT_EQ(again, first);
}

// The kept list, edited change by change (networks merging, splitting,
// going and coming, their lowest member moving), against a list built from
// nothing over the same tables: the same networks in the same order.
TEST(NetworkCache, TheListEditedChangeByChangeIsTheListBuiltAfresh) {
  RtnlTables kept;
  RtnlTables fresh;
  NetworkCache cache;
  FakeDevices devices;
  // A fixed seed gives the same sequence in every run, so a failing step can be repeated.
  std::mt19937 random(26);
  constexpr int kLinks = 40;
  std::vector<tarnwick::netlink::LinkRecord> links;
  // Index 2 is eth0, 3 is eth1 and so on. The carrier events below rebuild the name from the index
  // in the same way; if the two differed, each would be a rename too.
  for (int i = 0; i < kLinks; ++i) links.push_back(NewLink({2 + i, "eth" + std::to_string(i)}).link);
  for (RtnlTables* tables : {&kept, &fresh}) tables->ReplaceLinks(links);
  std::vector<std::pair<int, std::string>> addresses;  // link, address (10.S.0.L/24)
  for (int step = 0; step < 400; ++step) {
    // Mostly a few events per change; now and then more than an edit takes.
    const int events = step % 50 == 49 ? 60 : 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < events; ++e) {
      const int index = 2 + static_cast<int>(random() % kLinks);
      RtnlRecord record;
      switch (random() % 4) {
        case 0:  // carrier lost or back
          // One carrier event in three takes the carrier away; the others bring it back or repeat
          // it.
          record = NewLink({index, "eth" + std::to_string(index - 2),
                            random() % 3 == 0 ? std::uint32_t{IFF_UP} : kUp});
          break;
        case 1:
        case 2: {  // an address in one of a few subnets: links share networks
          // Link 7 in subnet 3 gets 10.3.0.7. With six subnets for 40 links, networks often gain,
          // lose and share members, and one link can be in several subnets.
          const std::string text = "10." + std::to_string(random() % 6) + ".0." +
                                   std::to_string(index);
          record = NewAddress({index, text, 24});
          // An address drawn twice is listed twice, so it can also be deleted twice; the second
          // delete then covers an address that is no longer held.
          addresses.emplace_back(index, text);
          break;
        }
        default:
          // Skips this event; a remainder by a size of zero would be undefined.
          if (addresses.empty()) continue;
          const std::size_t which = random() % addresses.size();
          record = GoneAddress({addresses[which].first, addresses[which].second, 24});
          addresses.erase(addresses.begin() + static_cast<std::ptrdiff_t>(which));
      }
      kept.Apply(record);
      fresh.Apply(record);
    }
    const auto edited = cache.Update(kept, devices);
    // The previous step's Update took the marks of `fresh`, while the cache made below starts with
    // nothing. Without marking all links again it would be told only of those this step touched.
    fresh.MarkAllDirty();
    NetworkCache rebuilt;
    const auto built = rebuilt.Update(fresh, devices);
    // ASSERT stops at the first step that differs, since later steps start from the same edited
    // list.
    ASSERT_TRUE(SameNetworks(*edited, *built)) << "after step " << step;
  }
}

TEST(SameNetworks, ComparesResultsNotPointers) {
  const auto make = [](std::u16string name) {
    tarnwick::sockets::NetworkResult r;
    r.name = std::move(name);
    return std::make_shared<const tarnwick::sockets::NetworkResult>(r);
  };
  const NetworkList a{make(u"10.0.0.0/24"), make(u"10.1.0.0/24")};
  const NetworkList copy{make(u"10.0.0.0/24"), make(u"10.1.0.0/24")};
  const NetworkList other{make(u"10.0.0.0/24"), make(u"10.2.0.0/24")};
  EXPECT_TRUE(SameNetworks(a, a));
  // The elements are separate objects with equal content, which is what sets this apart from
  // comparing the pointers.
  EXPECT_TRUE(SameNetworks(a, copy));
  EXPECT_FALSE(SameNetworks(a, other));
  // The one element is a's first, so the lists differ in length alone.
  EXPECT_FALSE(SameNetworks(a, NetworkList{a[0]}));
}

}  // namespace
