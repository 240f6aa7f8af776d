// SPDX-License-Identifier: MIT
// The model's tables and its network cache without a kernel: records
// parsed from built messages, what each did to its entry, which links'
// networks are built again, and which results are kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/netlink/network_cache.h"
#include "platform/netlink/rtnl_parse.h"
#include "platform/netlink/rtnl_tables.h"
#include "tests/netlink/scripted_kernel.h"

namespace {

using namespace rtnl_test;
using tarnwick::netlink::NetworkCache;
using tarnwick::netlink::NetworkList;
using tarnwick::netlink::RtnlRecord;
using tarnwick::netlink::RtnlTables;
using tarnwick::netlink::SameNetworks;
using Entry = RtnlTables::Entry;

RtnlRecord RecordOf(const nlmsghdr* message) {
  RtnlRecord record;
  EXPECT_EQ(tarnwick::netlink::ParseMessage(message, &record),
            tarnwick::netlink::ParseResult::kRecord);
  return record;
}

RtnlRecord NewLink(const Link& link, std::uint8_t family = AF_UNSPEC) {
  Datagram d;
  nlmsghdr* m = PutLink(d, link);
  static_cast<ifinfomsg*>(mnl_nlmsg_get_payload(m))->ifi_family = family;
  return RecordOf(m);
}
RtnlRecord GoneLink(const Link& link) {
  Datagram d;
  nlmsghdr* m = PutLink(d, link);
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

constexpr std::uint32_t kUp = IFF_UP | IFF_LOWER_UP;

// eth0 (2) and eth1 (3) on 10.0.0.0/24, eth2 (4) on 10.1.0.0/24 with the
// default route, eth3 (5) down with an address.
void Fill(RtnlTables& tables) {
  tables.ReplaceLinks({NewLink({2, "eth0"}).link, NewLink({3, "eth1"}).link,
                       NewLink({4, "eth2"}).link, NewLink({5, "eth3", IFF_UP}).link});
  tables.ReplaceAddresses({NewAddress({2, "10.0.0.1", 24}).address,
                           NewAddress({3, "10.0.0.2", 24}).address,
                           NewAddress({4, "10.1.0.1", 24}).address,
                           NewAddress({5, "10.5.0.1", 24}).address});
  tables.ReplaceRoutes({NewRoute({AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, {4}}).route}, true);
}

struct Event {
  const char* what;
  std::function<RtnlRecord()> record;
  RtnlTables::Applied applied;
  std::vector<int> dirty;        // links whose networks are built again
  bool routesNeedDump = false;
};

class Events : public ::testing::TestWithParam<Event> {};

TEST_P(Events, ChangeTheirEntryAndMarkOnlyTheLinksTheyTouch) {
  SCOPED_TRACE(GetParam().what);
  RtnlTables tables;
  Fill(tables);
  std::vector<int> dirty;
  ASSERT_TRUE(tables.TakeDirty(&dirty));  // every link after the dumps
  EXPECT_EQ(tables.Apply(GetParam().record()), GetParam().applied);
  EXPECT_FALSE(tables.TakeDirty(&dirty));
  EXPECT_EQ(dirty, GetParam().dirty);
  EXPECT_EQ(tables.RoutesNeedDump(), GetParam().routesNeedDump);
}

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
        Event{"the link with the default route down: its routes may go silently",
              [] { return NewLink({4, "eth2", 0}); }, {Entry::kChanged, true}, {4}, true},
        Event{"the link with the default route gone", [] { return GoneLink({4, "eth2"}); },
              {Entry::kRemoved, true}, {4}, true},
        Event{"a second address beside the one that names the network",
              [] { return NewAddress({2, "10.0.0.9", 24}); }, {Entry::kAdded, false}, {}},
        Event{"an IPv6 address: the link's network stays, its facts change",
              [] { return NewAddress({3, "2001:db8::3", 64, RT_SCOPE_UNIVERSE, 600}); },
              {Entry::kAdded, true}, {3}},
        Event{"a lifetime refresh", [] { return NewAddress({2, "10.0.0.1", 24}); }, {}, {}},
        Event{"a lifetime that becomes finite", [] {
                return NewAddress({2, "10.0.0.1", 24, RT_SCOPE_UNIVERSE, 600});
              },
              {Entry::kChanged, true}, {2}},
        Event{"the address that names the network gone",
              [] { return GoneAddress({2, "10.0.0.1", 24}); }, {Entry::kRemoved, true}, {2}},
        Event{"an address of a link that is down", [] { return GoneAddress({5, "10.5.0.1", 24}); },
              {Entry::kRemoved, false}, {}},
        Event{"an address never seen gone", [] { return GoneAddress({2, "10.9.9.9", 24}); }, {},
              {}},
        Event{"an IPv4 address gone where the default route leaves",
              [] { return GoneAddress({4, "10.1.0.1", 24}); }, {Entry::kRemoved, true}, {4},
              true},
        Event{"a default route: dumped again, not guessed",
              [] { return NewRoute({AF_INET6, 0, RT_TABLE_MAIN, RTN_UNICAST, {2}}); }, {}, {},
              true},
        Event{"a blackhole default can replace the unicast one",
              [] { return NewRoute({AF_INET, 0, RT_TABLE_MAIN, RTN_BLACKHOLE, {}}); }, {}, {},
              true},
        Event{"a route to a subnet", [] { return NewRoute({AF_INET, 24, RT_TABLE_MAIN}); }, {},
              {}},
        Event{"a default route of another table",
              [] { return NewRoute({AF_INET, 0, RT_TABLE_LOCAL, RTN_UNICAST, {2}}); }, {}, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RouteDumps, MarkTheLinksThatGainedOrLostInternetOrAllWhenKnownChanges) {
  RtnlTables tables;
  Fill(tables);
  std::vector<int> dirty;
  tables.TakeDirty(&dirty);
  const auto route = [](std::vector<int> outputs, std::uint8_t type = RTN_UNICAST) {
    return NewRoute({AF_INET, 0, RT_TABLE_MAIN, type, std::move(outputs)}).route;
  };
  EXPECT_FALSE(tables.ReplaceRoutes({route({4})}, true));
  EXPECT_TRUE(tables.ReplaceRoutes({route({2, 4}), route({3}, RTN_BLACKHOLE)}, true));
  EXPECT_FALSE(tables.TakeDirty(&dirty));
  EXPECT_EQ(dirty, std::vector<int>{2});
  EXPECT_TRUE(tables.CarriesInternet(2));
  EXPECT_FALSE(tables.CarriesInternet(3));

  EXPECT_TRUE(tables.ReplaceRoutes({}, false));
  EXPECT_TRUE(tables.TakeDirty(&dirty));
  EXPECT_FALSE(tables.RoutesKnown());
}

// The networks of the filled tables, rebuilt through the cache.
struct CacheFixture {
  RtnlTables tables;
  NetworkCache cache;
  FakeDevices devices;
  std::shared_ptr<const NetworkList> Update() { return cache.Update(tables, devices); }
};

TEST(NetworkCache, RebuildsOnlyTheNetworksOfTheLinksTouched) {
  CacheFixture f;
  Fill(f.tables);
  const auto first = f.Update();
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0]->name, u"10.0.0.0/24");
  EXPECT_EQ((*first)[0]->comment, u"eth0,eth1");

  // Nothing a network shows: the same list.
  f.tables.Apply(NewAddress({2, "10.0.0.9", 24}));
  EXPECT_EQ(f.Update(), first);

  // eth2 leaves its network, which goes; the other keeps its result.
  f.tables.Apply(NewLink({4, "eth2", IFF_UP}));
  const auto second = f.Update();
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0], (*first)[0]);

  // eth1 moves to a network of its own; eth0's network is built again.
  f.tables.Apply(GoneAddress({3, "10.0.0.2", 24}));
  f.tables.Apply(NewAddress({3, "10.3.0.1", 24}));
  const auto third = f.Update();
  ASSERT_EQ(third->size(), 2u);
  EXPECT_EQ((*third)[0]->comment, u"eth0");
  EXPECT_EQ((*third)[1]->name, u"10.3.0.0/24");
}

TEST(NetworkCache, KeepsTheListWhenANetworkLeavesAndComesBackTheSame) {
  CacheFixture f;
  Fill(f.tables);
  const auto first = f.Update();
  f.tables.Apply(NewLink({4, "eth2", IFF_UP}));
  f.tables.Apply(NewLink({4, "eth2"}));
  const auto again = f.Update();
  EXPECT_EQ(again, first);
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
  EXPECT_TRUE(SameNetworks(a, copy));
  EXPECT_FALSE(SameNetworks(a, other));
  EXPECT_FALSE(SameNetworks(a, NetworkList{a[0]}));
}

}  // namespace
