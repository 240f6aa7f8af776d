// SPDX-License-Identifier: MIT
// The internet rule without a kernel: policy rules, routes and nexthop
// objects built as the kernel reports them, and the links that come out;
// which events ask for a dump of what the kernel removes without telling.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/netlink/model/internet_routes.h"
#include "platform/netlink/model/link_routes.h"
#include "platform/netlink/wire/rtnl_parse.h"
#include "tests/netlink/rtnl_messages.h"

namespace {

using namespace rtnl_test;
using tarnwick::netlink::AddressLoss;
using tarnwick::netlink::InternetRoutes;
using tarnwick::netlink::NexthopRecord;
using tarnwick::netlink::RouteRecord;
using tarnwick::netlink::RuleRecord;

// Encodes the route with PutRoute and decodes it with ParseRouteMessage, so the tests feed
// InternetRoutes records that went through the real parser and not ones filled by hand. A parse
// failure is recorded by EXPECT_TRUE without stopping the test: the record is still returned, and
// later expectations may then fail as a consequence of that first one.
RouteRecord RouteOf(const Route& route) {
  Datagram d;
  RouteRecord record;
  EXPECT_TRUE(tarnwick::netlink::ParseRouteMessage(PutRoute(d, route), &record));
  return record;
}
// Takes the same way through a message as RouteOf. A field that the rule parser does not read can
// therefore not reach the model by this helper; a test that needs such a value sets it on the
// returned record.
RuleRecord RuleOf(const Rule& rule) {
  Datagram d;
  RuleRecord record;
  EXPECT_TRUE(tarnwick::netlink::ParseRuleMessage(PutRule(d, rule), &record));
  return record;
}
// A group is built by the same helper: its member ids stand in the third field and its device is
// 0, as in {10, 0, {1, 2}}.
NexthopRecord NexthopOf(const Nexthop& nexthop) {
  Datagram d;
  NexthopRecord record;
  EXPECT_TRUE(tarnwick::netlink::ParseNexthopMessage(PutNexthop(d, nexthop), &record));
  return record;
}

// Links: eth0 2, wg0 3, tun0 4, eth1 5.
constexpr std::uint8_t kV4 = AF_INET;
// Both family constants are std::uint8_t, the width of the family field in the kernel's headers,
// so the braced initialisers below take them without a narrowing conversion.
constexpr std::uint8_t kV6 = AF_INET6;
// Used as the id of wg0's own routing table. A table like this counts for nothing until a policy
// rule points to it, which several situations rely on. The kill switch situations use the same
// number as a firewall mark too; the two uses are independent.
constexpr std::uint32_t kWg = 51820;

// The kernel's rules of a family and `extra`, in the kernel's order.
std::vector<Rule> Rules(std::vector<Rule> extra = {}, std::uint8_t family = kV4) {
  // The three rules as family, priority and table: local at 0, main at 32766, default at 32767. An
  // extra rule with a priority from 1 to 32765 is therefore looked up after the local table and
  // before main.
  std::vector<Rule> rules = {{family, 0, RT_TABLE_LOCAL},
                             {family, 32766, RT_TABLE_MAIN},
                             {family, 32767, RT_TABLE_DEFAULT}};
  // The extras are appended after the kernel's rules before sorting, which decides the order at
  // equal priority.
  rules.insert(rules.end(), extra.begin(), extra.end());
  // The model is given rules in lookup order, so the list has to be sorted here. Being stable, the
  // sort leaves a kernel rule ahead of an extra one with the same priority, and extras with equal
  // priority in the order the caller wrote them. With kWgMarked and kMainWithoutDefault the
  // priorities come out as 0, 32764, 32765, 32766, 32767, although the caller lists 32765 first.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const Rule& a, const Rule& b) { return a.priority < b.priority; });
  return rules;
}
// A default route is a prefix of length 0, so no destination is given. More than one output makes
// it a multipath route with its hops in the order listed; that order matters where a rule looks at
// the first hop.
Route Default(std::vector<int> outputs, std::uint32_t table = RT_TABLE_MAIN,
              std::uint8_t family = kV4) {
  return {family, 0, table, RTN_UNICAST, std::move(outputs)};
}
// A route for part of the address space, in the main table. A test that needs another table, type,
// scope or source changes the returned value before encoding it.
Route Piece(std::uint8_t family, const char* destination, std::uint8_t length,
            std::vector<int> outputs) {
  return {family, length, RT_TABLE_MAIN, RTN_UNICAST, std::move(outputs), destination};
}
// An IPv4 default in the main table that names no output itself: the links it leads to come from
// the nexthop object with this id, or from the members if the id is a group. If the model holds no
// such id, the route reaches nothing.
Route ByNexthop(std::uint32_t id) { return {kV4, 0, RT_TABLE_MAIN, RTN_UNICAST, {}, {}, id}; }
// The rule has no table, because a goto continues the lookup at the rule whose priority is the
// target. The tests cover a target that exists, such as 32766, and one that no rule has, such as
// 600, where the goto is passed over.
Rule Goto(std::uint32_t priority, std::uint32_t target) {
  Rule rule{kV4, priority, RT_TABLE_UNSPEC, FR_ACT_GOTO};
  rule.gotoTarget = target;
  return rule;
}
// For rules that read no table: they end the lookup, like FR_ACT_UNREACHABLE, or are passed, like
// FR_ACT_NOP.
Rule Action(std::uint32_t priority, std::uint8_t action) {
  return {kV4, priority, RT_TABLE_UNSPEC, action};
}

// wg-quick's: unmarked traffic to its table, the main table without its
// default before that.
const Rule kWgMarked{kV4, 32765, kWg, FR_ACT_TO_TBL, true, 0xca6c};
const Rule kMainWithoutDefault{kV4, 32764, RT_TABLE_MAIN, FR_ACT_TO_TBL, false, 0, 0};

// One complete kernel configuration and the links expected from it. Situations do not build on one
// another, so one can be added or dropped without touching the rest.
struct Situation {
  const char* what;
  std::vector<Rule> rules;
  std::vector<Route> routes;
  // Compared as a vector, so the order counts: link indexes ascending and without duplicates,
  // whatever the order of the routes.
  std::vector<int> internet;
  // Comes last and has a default, so that situations without nexthop objects can leave it out.
  std::vector<Nexthop> nexthops = {};
};

// The fixture holds no state; the parameter is all a test needs, and the model is built inside the
// test body.
class Situations : public ::testing::TestWithParam<Situation> {};

// Loads rules, nexthops and routes as three full dumps and then asks once for the result. No event
// is involved, so these cases check the lookup itself, apart from how the model is kept up to
// date.
TEST_P(Situations, GiveInternetToTheLinksTheKernelSendsItThrough) {
  SCOPED_TRACE(GetParam().what);
  InternetRoutes internet;
  std::vector<RuleRecord> rules;
  for (const Rule& rule : GetParam().rules) rules.push_back(RuleOf(rule));
  std::vector<NexthopRecord> nexthops;
  for (const Nexthop& nexthop : GetParam().nexthops) nexthops.push_back(NexthopOf(nexthop));
  std::vector<RouteRecord> routes;
  for (const Route& route : GetParam().routes) routes.push_back(RouteOf(route));
  // The three Replace calls stand in for the dumps read at start. Nothing is compared until
  // Update, which works out the links from the three sets together: a route by nexthop id, for
  // example, can be resolved only with the nexthops loaded.
  internet.ReplaceRules(rules, true);
  internet.ReplaceNexthops(nexthops);
  internet.ReplaceRoutes(routes, true);
  std::vector<int> changed;
  bool all = false;
  internet.Update(&changed, &all);
  // The first Update after loading reports that everything changed, even where the expected set of
  // links is empty. A caller thus learns that a first answer exists, which an empty list of
  // changed links could not tell it.
  EXPECT_TRUE(all);
  EXPECT_EQ(internet.Interfaces(), GetParam().internet);
}

// The expected links are those that some lookup of an internet address can end up with, not just
// the first choice. Take the wg-quick case: 32764 sets main's default aside, 32765 finds link 3 in
// its table, and 32766 still offers link 2 behind it, giving {2, 3}. A blackhole default in wg0's
// table ends the walk there, so in the kill switch case link 2 is not reached and the result is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Kernel, Situations,
    ::testing::Values(
        Situation{"a main-table default", Rules(), {Default({2})}, {2}},
        Situation{"a backup default with a higher metric counts too",
                  Rules(),
                  {{kV4, 0, RT_TABLE_MAIN, RTN_UNICAST, {2}, {}, 0, 100},
                   {kV4, 0, RT_TABLE_MAIN, RTN_UNICAST, {5}, {}, 0, 200}},
                  {2, 5}},
        Situation{"multipath: every hop", Rules(), {Default({2, 5})}, {2, 5}},
        Situation{"blackhole, unreachable and prohibit defaults do not",
                  Rules(),
                  {{kV4, 0, RT_TABLE_MAIN, RTN_BLACKHOLE},
                   {kV4, 0, RT_TABLE_MAIN, RTN_UNREACHABLE, {2}},
                   {kV6, 0, RT_TABLE_MAIN, RTN_PROHIBIT, {2}}},
                  {}},
        Situation{"wg-quick: its table and the main table's default",
                  Rules({kWgMarked, kMainWithoutDefault}),
                  {Default({2}), Default({3}, kWg)},
                  {2, 3}},
        Situation{"a table no rule reaches", Rules(), {Default({3}, kWg)}, {}},
        Situation{"a rule for marked traffic only",
                  Rules({{kV4, 100, kWg, FR_ACT_TO_TBL, false, 0xca6c}}),
                  {Default({3}, kWg)},
                  {}},
        Situation{"a rule for a source prefix only",
                  Rules({{kV4, 100, kWg, FR_ACT_TO_TBL, false, 0, -1, "", "10.0.0.0", 8}}),
                  {Default({3}, kWg)},
                  {}},
        Situation{"a rule for one user only",
                  Rules({{kV4, 100, kWg, FR_ACT_TO_TBL, false, 0, -1, "", "", 0, true}}),
                  {Default({3}, kWg)},
                  {}},
        Situation{"a rule for traffic from lo: every local packet",
                  Rules({{kV4, 100, kWg, FR_ACT_TO_TBL, false, 0, -1, "lo"}}),
                  {Default({3}, kWg)},
                  {3}},
        Situation{"a rule for traffic coming in on eth0: no local packet",
                  Rules({{kV4, 100, kWg, FR_ACT_TO_TBL, false, 0, -1, "eth0"}}),
                  {Default({3}, kWg)},
                  {}},
        Situation{"IPv4 rules do not reach IPv6 tables",
                  Rules({{kV4, 100, kWg}}),
                  {Default({3}, kWg, kV6)},
                  {}},
        Situation{"a prohibit rule ends the walk before the main table",
                  Rules({{kV4, 100, RT_TABLE_UNSPEC, FR_ACT_PROHIBIT}}),
                  {Default({2})},
                  {}},
        Situation{"the main table only without its default: split defaults still count",
                  {{kV4, 0, RT_TABLE_LOCAL}, kMainWithoutDefault},
                  {Default({2}), Piece(kV4, "0.0.0.0", 1, {4}), Piece(kV4, "128.0.0.0", 1, {4})},
                  {4}},
        Situation{"no rules left: the kernel's default ones", {}, {Default({2})}, {2}},
        Situation{"OpenVPN's split defaults and the default behind them",
                  Rules(),
                  {Default({2}), Piece(kV4, "0.0.0.0", 1, {4}), Piece(kV4, "128.0.0.0", 1, {4})},
                  {2, 4}},
        Situation{"each half of the split through a link of its own: both reach a part",
                  Rules(),
                  {Piece(kV4, "0.0.0.0", 1, {4}), Piece(kV4, "128.0.0.0", 1, {5})},
                  {4, 5}},
        Situation{"10/8, 127/8, 224/4 and what is longer than /8 are not the internet",
                  Rules(),
                  {Piece(kV4, "10.0.0.0", 8, {4}), Piece(kV4, "127.0.0.0", 8, {4}),
                   Piece(kV4, "224.0.0.0", 4, {5}), Piece(kV4, "8.8.0.0", 16, {2})},
                  {}},
        Situation{"IPv6 split defaults",
                  Rules({}, kV6),
                  {Piece(kV6, "::", 1, {4}), Piece(kV6, "8000::", 1, {4})},
                  {4}},
        Situation{"IPv6: 2000::/3 is the internet, fc00::/7 is not; a /3 behind /4s still "
                  "counts, as the kernel takes it should they fail",
                  Rules({}, kV6),
                  {Piece(kV6, "2000::", 3, {4}), Piece(kV6, "2000::", 4, {5}),
                   Piece(kV6, "3000::", 4, {5}), Piece(kV6, "fc00::", 7, {2})},
                  {4, 5}},
        Situation{"IPv6: a route for a part of the internet reaches that part",
                  Rules({}, kV6),
                  {Piece(kV6, "2000::", 4, {3}), Piece(kV6, "2001::", 32, {2})},
                  {3}},
        Situation{"a nexthop object", Rules(), {ByNexthop(1)}, {5}, {{1, 5}}},
        Situation{"a nexthop group: every member",
                  Rules(),
                  {ByNexthop(10)},
                  {2, 5},
                  {{1, 2}, {2, 5}, {10, 0, {1, 2}}}},
        Situation{"a blackhole nexthop", Rules(), {ByNexthop(7)}, {}, {{7, 0, {}, true}}},
        Situation{"a nexthop the kernel no longer has", Rules(), {ByNexthop(8)}, {}},
        // The lookup in order: goto, throw, routes that end it.
        Situation{"goto the main table past an unreachable rule",
                  Rules({Goto(500, 32766), Action(1000, FR_ACT_UNREACHABLE)}),
                  {Default({2})},
                  {2}},
        Situation{"goto past the main table", Rules({Goto(500, 32767)}), {Default({2})}, {}},
        Situation{"goto a priority no rule has: passed",
                  Rules({Goto(500, 600), Action(1000, FR_ACT_UNREACHABLE)}),
                  {Default({2})},
                  {}},
        Situation{"goto for marked traffic only: passed",
                  Rules({[] {
                    // Followed, this goto would jump from 500 to 32767 and skip the main table at
                    // 32766, leaving no link.
                    Rule r = Goto(500, 32767);
                    // With a mark required, ordinary traffic, which carries none, does not match
                    // the rule. The walk goes on to 32766 and finds link 2.
                    r.fwmark = 7;
                    return r;
                  }()}),
                  {Default({2})},
                  {2}},
        Situation{"a VPN's kill switch: its table's blackhole ends the lookup",
                  Rules({{kV4, 32765, kWg, FR_ACT_TO_TBL, true, 51820}}),
                  {Default({2}), {kV4, 0, kWg, RTN_BLACKHOLE}},
                  {}},
        Situation{"the kill switch behind the tunnel: the tunnel, not what the blackhole hides",
                  Rules({{kV4, 32765, kWg, FR_ACT_TO_TBL, true, 51820}}),
                  {Default({2}), {kV4, 0, kWg, RTN_UNICAST, {3}, {}, 0, 10},
                   {kV4, 0, kWg, RTN_BLACKHOLE, {}, {}, 0, 20}},
                  {3}},
        Situation{"a blackhole default before a unicast one ends the lookup",
                  Rules(),
                  {{kV4, 0, RT_TABLE_MAIN, RTN_UNICAST, {2}, {}, 0, 200},
                   {kV4, 0, RT_TABLE_MAIN, RTN_BLACKHOLE, {}, {}, 0, 100}},
                  {}},
        Situation{"a blackhole for half the internet: the other half still reaches",
                  Rules(),
                  {Default({2}), {kV4, 1, RT_TABLE_MAIN, RTN_BLACKHOLE, {}, "0.0.0.0"}},
                  {2}},
        Situation{"throw: on to the main table",
                  Rules({{kV4, 100, 100}}),
                  {Default({2}), {kV4, 0, 100, RTN_THROW}, {kV4, 0, 100, RTN_UNICAST, {3}, {}, 0, 50}},
                  {2}},
        Situation{"throw for a part, a route of the table for the rest",
                  Rules({{kV4, 100, 100}}),
                  {Default({2}, RT_TABLE_DEFAULT), {kV4, 1, 100, RTN_THROW, {}, "0.0.0.0"},
                   Default({3}, 100)},
                  {2, 3}},
        Situation{"an unreachable route in the main table before the default table",
                  Rules(),
                  {{kV4, 0, RT_TABLE_MAIN, RTN_UNREACHABLE}, Default({2}, RT_TABLE_DEFAULT)},
                  {}},
        Situation{"a nop rule is passed", Rules({Action(100, FR_ACT_NOP)}), {Default({2})}, {2}},
        Situation{"suppress_prefixlength does not set a blackhole aside",
                  Rules({{kV4, 100, RT_TABLE_MAIN, FR_ACT_TO_TBL, false, 0, 0}}),
                  {{kV4, 0, RT_TABLE_MAIN, RTN_BLACKHOLE}, Default({2}, RT_TABLE_DEFAULT)},
                  {}},
        Situation{"a rule for part of the internet",
                  Rules({[] {
                    Rule r{kV4, 100, 100};
                    r.destination = "8.0.0.0";
                    r.destinationLength = 8;
                    return r;
                  }()}),
                  {Default({2}), Default({3}, 100)},
                  {2, 3}},
        Situation{"a rule for one subnet is not read",
                  Rules({[] {
                    // An unreachable action makes a wrong reading visible: if the rule were taken
                    // to cover a whole part of the internet, it would end lookups before the main
                    // table.
                    Rule r{kV4, 100, 100, FR_ACT_UNREACHABLE};
                    r.destination = "8.8.8.0";
                    // A /24 is longer than the /8 that IPv4 parts go down to, so the rule is left
                    // out of the walk and link 2 keeps its internet.
                    r.destinationLength = 24;
                    return r;
                  }()}),
                  {Default({2})},
                  {2}},
        Situation{"not to a part: every other part",
                  Rules({[] {
                    // The trailing true inverts the selector, so the rule matches destinations
                    // outside the prefix set below.
                    Rule r{kV4, 100, 100, FR_ACT_UNREACHABLE, true};
                    r.destination = "0.0.0.0";
                    r.destinationLength = 1;
                    return r;
                  }()}),
                  {Piece(kV4, "0.0.0.0", 1, {2}), Piece(kV4, "128.0.0.0", 1, {3})},
                  {2}},
        Situation{"a route for one tos only is not ordinary traffic's",
                  Rules(),
                  {[] {
                    Route r = Default({2});
                    // A route with a tos matches packets that carry the same value. Ordinary
                    // traffic has tos 0, so this default, the one route in the table, gives link 2
                    // nothing.
                    r.tos = 0x10;
                    return r;
                  }()},
                  {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Filled as a router with nexthop objects: eth0 (2) by nexthop 1, eth1 (5)
// by the group 10 of nexthops 1 and 2, wg0 (3) in its table by a plain route.
struct Router {
  // Public, so that a test can apply events to it directly and then call Update here for the
  // outcome.
  InternetRoutes internet;
  // Holds the links reported by the latest Update alone, ascending, both those that gained
  // internet and those that lost it.
  std::vector<int> changed;
  // Ends in a state with links 2, 3 and 5 on the internet and that first answer already taken, so
  // what a test sees in changed afterwards comes from its own events.
  Router() {
    std::vector<RuleRecord> rules;
    for (const Rule& rule : Rules({kWgMarked})) rules.push_back(RuleOf(rule));
    internet.ReplaceRules(rules, true);
    // Nexthop 3, on link 4, is used by no route. It is there for the cases that delete an unused
    // object, and link 4 accordingly is not among the router's internet links.
    internet.ReplaceNexthops({NexthopOf({1, 2}), NexthopOf({2, 5}), NexthopOf({3, 4}),
                              NexthopOf({10, 0, {1, 2}})});
    // Two defaults of the main table, one by nexthop 1 and one by group 10, lie side by side. Link
    // 2 is reached by both, link 5 through the group alone, and link 3 through the table that
    // kWgMarked leads to.
    internet.ReplaceRoutes({RouteOf(ByNexthop(1)), RouteOf(ByNexthop(10)),
                            RouteOf(Default({3}, kWg))},
                           true);
    // Takes up the report that everything changed, which the first Update gives, before a test
    // applies its own events.
    Update();
  }
  // Brings the model's answer up to date and returns it. The flag for a complete change is
  // dropped; tests that care about it call the model's own Update.
  std::vector<int> Update() {
    changed.clear();
    bool all = false;
    internet.Update(&changed, &all);
    return internet.Interfaces();
  }
};

// Checks that a rule or nexthop event is enough by itself: the new answer follows from what the
// model already holds, with no Replace call between the event and the check.
TEST(InternetEvents, RulesAndNexthopsApplyAtOnceWithoutADump) {
  Router r;
  ASSERT_EQ(r.Update(), (std::vector<int>{2, 3, 5}));

  // The second argument says that the rule was deleted. Without it no rule leads to wg0's table,
  // so link 3 drops out although its route is still held.
  r.internet.RuleEvent(RuleOf(kWgMarked), true);
  EXPECT_EQ(r.Update(), (std::vector<int>{2, 5}));
  EXPECT_EQ(r.changed, std::vector<int>{3});
  // Added at priority 10, this rule comes after the local table and before main. It ends the
  // lookup for every destination, so no link is left.
  r.internet.RuleEvent(RuleOf({kV4, 10, RT_TABLE_UNSPEC, FR_ACT_UNREACHABLE}), false);
  EXPECT_EQ(r.Update(), std::vector<int>{});

  // A new router, since the unreachable rule above would hide the effect of a nexthop change.
  Router moved;
  // Group 10 refers to nexthop 2 by id, so moving that nexthop from link 5 to link 4 moves the
  // group's traffic too, with no event for the group or its route. Link 5 lost internet and link 4
  // gained it, hence both in changed.
  moved.internet.NexthopEvent(NexthopOf({2, 4}), false);  // replaced: another device
  EXPECT_EQ(moved.Update(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(moved.changed, (std::vector<int>{4, 5}));
  // A replacement tells everything it does. Only removals that take other things along silently
  // need something read again.
  EXPECT_TRUE(moved.internet.LinksToRead().empty());
  EXPECT_FALSE(moved.internet.NexthopsNeedDump());
}

// Which families each link carries internet in, as the routes change one
// dump after another: a link whose families change is a changed link even
// while the set of links stays the same.
TEST(InternetFamilies, FollowEachFamilysRoutesPerLink) {
  using tarnwick::netlink::kInternetIpv4;
  using tarnwick::netlink::kInternetIpv6;
  // The families are bits in one mask, so a link that carries both has the two values combined.
  constexpr unsigned kBoth = kInternetIpv4 | kInternetIpv6;
  // What the model should say after a step. The entries of families belong to those of internet by
  // position; changed is relative to the step before.
  struct Step {
    const char* what;
    std::vector<Route> routes;
    std::vector<int> internet;
    std::vector<unsigned> families;
    std::vector<int> changed;
  };
  // Each step lists the complete routes, not a difference, but its changed list depends on its
  // predecessor. Inserting or reordering steps means working out changed again for the step that
  // follows. In the last one, for instance, link 2 goes from IPv6 alone to both families and link
  // 5 from none to IPv4, so both are listed.
  const Step steps[] = {
      {"an IPv4 default on eth0", {Default({2})}, {2}, {kInternetIpv4}, {2}},
      {"eth0 gains an IPv6 default",
       {Default({2}), Default({2}, RT_TABLE_MAIN, kV6)}, {2}, {kBoth}, {2}},
      {"eth1 gains 2000::/3 by two pieces",
       {Default({2}), Default({2}, RT_TABLE_MAIN, kV6), Piece(kV6, "2000::", 4, {5}),
        Piece(kV6, "3000::", 4, {5})},
       {2, 5}, {kBoth, kInternetIpv6}, {5}},
      {"a blackhole before eth1's pieces; eth0's default still reaches 2000::/3",
       {Default({2}), Default({2}, RT_TABLE_MAIN, kV6),
        {kV6, 4, RT_TABLE_MAIN, RTN_UNICAST, {5}, "2000::", 0, 100},
        {kV6, 4, RT_TABLE_MAIN, RTN_BLACKHOLE, {}, "2000::", 0, 50},
        {kV6, 4, RT_TABLE_MAIN, RTN_BLACKHOLE, {}, "3000::", 0, 50}},
       {2}, {kInternetIpv4}, {2, 5}},
      {"the blackholes go; eth1 keeps one piece",
       {Default({2}), Default({2}, RT_TABLE_MAIN, kV6), Piece(kV6, "2000::", 4, {5})},
       {2, 5}, {kBoth, kInternetIpv6}, {2, 5}},
      {"and loses it", {Default({2}), Default({2}, RT_TABLE_MAIN, kV6)}, {2}, {kBoth}, {5}},
      {"eth0 loses its IPv4 default", {Default({2}, RT_TABLE_MAIN, kV6)}, {2},
       {kInternetIpv6}, {2}},
      {"an IPv4 default through eth1 and eth0 as multipath",
       {Default({2}, RT_TABLE_MAIN, kV6), Default({2, 5})}, {2, 5}, {kBoth, kInternetIpv4},
       {2, 5}},
  };
  // One model lives through all steps; a new one for each step would report a complete change
  // every time.
  InternetRoutes internet;
  std::vector<RuleRecord> rules;
  // These are IPv4 rules only. The IPv6 routes of the steps still count, because a family for
  // which no rules are held is looked up by the kernel's default ones.
  for (const Rule& rule : Rules()) rules.push_back(RuleOf(rule));
  internet.ReplaceRules(rules, true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<RouteRecord> routes;
    for (const Route& route : step.routes) routes.push_back(RouteOf(route));
    // Replaces the whole set, as a finished dump does: a route missing from the new list is gone,
    // without a delete event.
    internet.ReplaceRoutes(routes, true);
    std::vector<int> changed;
    bool all = false;
    // Update returns whether the answer changed, and every step here is made to change it.
    EXPECT_TRUE(internet.Update(&changed, &all));
    EXPECT_EQ(internet.Interfaces(), step.internet);
    EXPECT_EQ(internet.Families(), step.families);
    EXPECT_EQ(changed, step.changed);
    // Asks the same question link by link, so that the lookup of a single link and the two
    // parallel lists cannot drift apart.
    for (std::size_t i = 0; i < step.internet.size(); ++i) {
      EXPECT_EQ(internet.FamiliesThrough(step.internet[i]), step.families[i]);
    }
    // Link 4 appears in no step. A link that the answer does not hold yields an empty mask.
    EXPECT_EQ(internet.FamiliesThrough(4), 0u);
  }
  // The same routes again: nothing changed.
  const std::vector<RouteRecord> again = internet.Routes();
  // The replaced routes equal the ones held, so Update has to compare results and not merely
  // notice that a dump came in. Otherwise each repeated dump would wake whoever follows the
  // changes.
  internet.ReplaceRoutes(again, true);
  std::vector<int> changed;
  bool all = false;
  EXPECT_FALSE(internet.Update(&changed, &all));
  EXPECT_TRUE(changed.empty());
}

// What the kernel removes without an event: what is dropped at once, and
// what is read again (the routes of a link, the nexthops).
struct Silent {
  const char* what;
  // Applied to a fresh Router, whose internet links are 2, 3 and 5. It may add routes first and
  // then take something away.
  std::function<void(InternetRoutes&)> change;
  std::vector<int> linksToRead;  // whose routes are read again
  bool nexthops;                 // asks for a nexthop dump
  std::vector<int> internet;     // before anything is read again
};

// Holds nothing itself; each case gets a Router of its own in the test body.
class SilentRemovals : public ::testing::TestWithParam<Silent> {};

// Two kinds of outcome are kept apart: what the model can conclude by itself, seen in the links
// after Update, and what it has to ask the kernel for, seen in the two requests. A doubtful route
// stays in the answer until it has been read again.
TEST_P(SilentRemovals, DropWhatTheyTakeAndReadAgainOnlyWhatTheyMayTake) {
  SCOPED_TRACE(GetParam().what);
  Router r;
  GetParam().change(r.internet);
  // Looks at the pending links without taking them, so it does not disturb the checks that follow.
  EXPECT_EQ(r.internet.LinksToRead(), GetParam().linksToRead);
  EXPECT_EQ(r.internet.NexthopsNeedDump(), GetParam().nexthops);
  EXPECT_EQ(r.Update(), GetParam().internet);
}

// An IPv4 address of link `index` removed; `last`: its link's last one.
AddressLoss Loss(int index, const char* address, bool last) {
  // Leaves holders empty and uncertain unset: as built here, the address is held nowhere else and
  // the model is sure of it. A case that needs doubt changes the result.
  AddressLoss loss;
  loss.address.family = AF_INET;
  loss.address.index = index;
  int family = 0;
  const auto bytes = Parse(address, &family);
  // Only the first four bytes are an IPv4 address; the field has room for an IPv6 one.
  std::copy(bytes.begin(), bytes.begin() + 4, loss.address.address.begin());
  loss.last = last;
  loss.gone = true;
  return loss;
}

// A deletion is identified by the id alone, so the device and the members stay unset. The model
// has to find out from its own records what the nexthop led to.
NexthopRecord Gone(std::uint32_t id) {
  NexthopRecord record;
  record.id = id;
  return record;
}

// The starting point is {2, 3, 5}, and a missing number is what the change took at once. Deleting
// nexthop 1 removes its default and its place in group 10; the group still has nexthop 2 on link
// 5, so {3, 5} remain. In LinkDown, the second argument tells that the link lost its carrier but
// is still up, which leaves a plain IPv4 route in place.
INSTANTIATE_TEST_SUITE_P(
    Router, SilentRemovals,
    ::testing::Values(
        Silent{"a nexthop a default uses deleted: the default goes",
               [](InternetRoutes& i) { i.NexthopEvent(Gone(1), true); }, {}, true, {3, 5}},
        Silent{"a group member deleted: the group keeps the other",
               [](InternetRoutes& i) { i.NexthopEvent(Gone(2), true); }, {}, true, {2, 3}},
        Silent{"a nexthop nothing uses deleted",
               [](InternetRoutes& i) { i.NexthopEvent(Gone(3), true); }, {}, true, {2, 3, 5}},
        Silent{"a nexthop never seen deleted",
               [](InternetRoutes& i) { i.NexthopEvent(Gone(99), true); }, {}, false, {2, 3, 5}},
        Silent{"the link of a group member down: the group is dumped again",
               [](InternetRoutes& i) { i.LinkDown(5, false); }, {}, true, {2, 3, 5}},
        Silent{"the link of a nexthop without carrier: the route through it goes",
               [](InternetRoutes& i) { i.LinkDown(2, true); }, {}, true, {2, 3, 5}},
        Silent{"a plain default's link without carrier keeps its route",
               [](InternetRoutes& i) { i.LinkDown(3, true); }, {}, false, {2, 3, 5}},
        Silent{"a plain default's link down: the default goes at once",
               [](InternetRoutes& i) { i.LinkDown(3, false); }, {}, false, {2, 5}},
        Silent{"a host-scope route's link down: it stays",
               [](InternetRoutes& i) {
                 // Uses link 6, which the router does not have, so its presence in the result
                 // depends on this route alone.
                 Route host = Piece(kV4, "0.0.0.0", 1, {6});
                 // With the default scope the route would go together with its link, as the plain
                 // default through link 3 does.
                 host.scope = RT_SCOPE_HOST;
                 i.RouteEvent(RouteOf(host), false, false, false);
                 i.LinkDown(6, false);
               },
               {}, false, {2, 3, 5, 6}},
        Silent{"a hop of a multipath route down: its table is read again",
               [](InternetRoutes& i) {
                 // One of two hops goes down. What the kernel leaves of such a route cannot be
                 // told from here, so the model keeps both hops, 6 and 7, and asks for the routes
                 // of link 6.
                 i.RouteEvent(RouteOf(Piece(kV4, "0.0.0.0", 1, {6, 7})), false, false, false);
                 i.LinkDown(6, false);
               },
               {6}, false, {2, 3, 5, 6, 7}},
        Silent{"an IPv6 route's link down: IPv6 tells what it drops",
               [](InternetRoutes& i) {
                 // In contrast to IPv4, the model does not drop the route when the link goes down:
                 // the kernel sends a delete event for it, and that event does the work. Until
                 // then link 6 stays in the answer.
                 i.RouteEvent(RouteOf(Default({6}, RT_TABLE_MAIN, kV6)), false, false, false);
                 i.LinkDown(6, false);
               },
               {}, false, {2, 3, 5, 6}},
        Silent{"an IPv6 route's link down where IPv6 does not tell: read again",
               [](InternetRoutes& i) {
                 i.RouteEvent(RouteOf(Default({6}, RT_TABLE_MAIN, kV6)), false, false, false);
                 // The third argument says that this kernel does not announce the IPv6 routes it
                 // drops with a link. Waiting for an event would then keep the route for good, so
                 // link 6 is to be read.
                 i.LinkDown(6, false, true);
               },
               {6}, false, {2, 3, 5, 6}},
        Silent{"an IPv4 address removed where a default leaves, another left: nothing goes",
               [](InternetRoutes& i) { i.AddressRemoved(Loss(3, "10.3.0.1", false)); }, {},
               false, {2, 3, 5}},
        Silent{"the last IPv4 address removed where a default leaves: it goes",
               [](InternetRoutes& i) { i.AddressRemoved(Loss(3, "10.3.0.1", true)); }, {},
               false, {2, 5}},
        Silent{"an address gone that a main route has as its source, on another link",
               [](InternetRoutes& i) {
                 // The route leaves through link 4 while the address was on link 3, so what
                 // connects them is the source alone.
                 Route sourced = Piece(kV4, "0.0.0.0", 1, {4});
                 sourced.source = "10.3.0.1";
                 i.RouteEvent(RouteOf(sourced), false, false, false);
                 // Not the last address of link 3, so wg0's default stays. The sourced route goes
                 // at once, and link 4 does not show up in the result.
                 i.AddressRemoved(Loss(3, "10.3.0.1", false));
               },
               {}, false, {2, 3, 5}},
        Silent{"the same in another table: read again (kernels differ there)",
               [](InternetRoutes& i) {
                 Route sourced = Piece(kV4, "0.0.0.0", 1, {4});
                 // No rule leads to table 100, so link 4 is missing from the answer whether or not
                 // the route is held. What this case checks is the request to read link 4.
                 sourced.table = 100;
                 sourced.source = "10.3.0.1";
                 i.RouteEvent(RouteOf(sourced), false, false, false);
                 i.AddressRemoved(Loss(3, "10.3.0.1", false));
               },
               {4}, false, {2, 3, 5}},
        Silent{"the address still held on another link (or in a VRF): read again",
               [](InternetRoutes& i) {
                 Route sourced = Piece(kV4, "0.0.0.0", 1, {6});
                 sourced.source = "10.3.0.1";
                 i.RouteEvent(RouteOf(sourced), false, false, false);
                 AddressLoss loss = Loss(3, "10.3.0.1", false);
                 // The address is not gone altogether and the model is unsure what that means for
                 // the route. It therefore keeps the route, link 6 included, and asks for a read.
                 loss.gone = false;
                 loss.uncertain = true;
                 i.AddressRemoved(loss);
               },
               {6}, false, {2, 3, 5, 6}},
        Silent{"the old link of a nexthop moved away down",
               [](InternetRoutes& i) {
                 // After this, nexthop 2 is on link 4 and nothing held depends on link 5 any more.
                 i.NexthopEvent(NexthopOf({2, 4}), false);
                 // Must not ask for a nexthop dump: the model has to judge by the nexthop's
                 // present device, not by the one it had before.
                 i.LinkDown(5, false);
               },
               {}, false, {2, 3, 4}},
        Silent{"a link with nothing the rule reads down",
               [](InternetRoutes& i) { i.LinkDown(9, false); }, {}, false, {2, 3, 5}},
        Silent{"a plain default's link gone takes it, with nothing to read",
               [](InternetRoutes& i) {
                 i.LinkDown(3, false);
                 // The route went with LinkDown just before. The link's disappearance must cope
                 // with finding nothing left, and must not ask to read the routes of a link that
                 // no longer exists.
                 i.LinkGone(3);
               },
               {}, false, {2, 5}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// An IPv6 address removed from link 3: what becomes of a route that has it
// as its source, by the kernel's rule (6.5 on), and on older kernels,
// which cleared it only through the address's own link (read again
// where the two differ).
TEST(SilentRemovals, AnIpv6SourceIsClearedAsTheKernelClearsIt) {
  using tarnwick::netlink::AfterAddressLoss;
  using tarnwick::netlink::Fate;
  // The address is removed from link 3, so a hop of 3 means the route leaves through the address's
  // own link and 4 means it does not.
  struct Case {
    const char* what;
    std::vector<int> hops;
    // Zero for a route with hops of its own. With an id, hops is empty, and the source is kept
    // under both rules.
    std::uint32_t nexthop;
    const char* source;  // the route's; the address removed is 2001:db8::1 or fe80::7
    // The links that still have the address after the removal.
    std::vector<int> holders;
    bool uncertain;
    // Where the two rules agree the fate is certain. Where they differ, the older column says
    // kRead, because the model does not assume which of the two an older kernel follows.
    Fate fate;       // 6.5 on
    Fate olderFate;  // before
  } cases[] = {
      {"held nowhere: cleared through its link", {3}, 0, "2001:db8::1", {}, false,
       Fate::kSourceCleared, Fate::kSourceCleared},
      {"held nowhere: cleared through another", {4}, 0, "2001:db8::1", {}, false,
       Fate::kSourceCleared, Fate::kRead},
      {"held nowhere: a multipath route cleared", {3, 4}, 0, "2001:db8::1", {}, false,
       Fate::kSourceCleared, Fate::kRead},
      {"a global one held elsewhere: kept", {4}, 0, "2001:db8::1", {5}, false, Fate::kKept,
       Fate::kKept},
      {"a global one held elsewhere, through its link: kept", {3}, 0, "2001:db8::1", {5}, false,
       Fate::kKept, Fate::kRead},
      {"a link-local one held on the route's link: kept", {4}, 0, "fe80::7", {4}, false,
       Fate::kKept, Fate::kKept},
      {"a link-local one held on another link: cleared", {4}, 0, "fe80::7", {5}, false,
       Fate::kSourceCleared, Fate::kRead},
      {"a link-local one held elsewhere, a multipath route: read", {4, 5}, 0, "fe80::7", {5},
       false, Fate::kRead, Fate::kRead},
      {"through a nexthop object: kept", {}, 7, "2001:db8::1", {}, false, Fate::kKept,
       Fate::kKept},
      {"the model cannot tell how it went: read", {4}, 0, "2001:db8::1", {}, true, Fate::kRead,
       Fate::kRead},
      {"another source: kept", {4}, 0, "2001:db8::2", {}, false, Fate::kKept, Fate::kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use 2000::/3 in the main table, so just the hops, the nexthop, the source and the
    // remaining holders make the difference.
    Route told = Piece(kV6, "2000::", 3, c.hops);
    told.nexthop = c.nexthop;
    told.source = c.source;
    // The removed address is chosen by the kind of the route's source. For the case with source
    // 2001:db8::2 that gives 2001:db8::1, so the two do not match and the route keeps its source.
    const bool linkLocal = std::string(c.source).starts_with("fe80");
    AddressLoss loss;
    loss.address.family = kV6;
    loss.address.index = 3;
    int family = 0;
    loss.address.address = Parse(linkLocal ? "fe80::7" : "2001:db8::1", &family);
    // Scope decides how holders are judged: a global address held on any link keeps the source
    // valid, a link-local one has to be held on the route's own link.
    loss.address.scope = linkLocal ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
    loss.holders = c.holders;
    // Derived from holders so that the two cannot contradict each other. In the uncertain case
    // gone is true as well, and the doubt still outweighs it: the result is kRead.
    loss.gone = c.holders.empty();
    loss.uncertain = c.uncertain;
    EXPECT_EQ(AfterAddressLoss(RouteOf(told), loss), c.fate);
    // Switches the same loss to the older rule, under which a source is cleared only through the
    // link that lost the address. The check before it relies on the value that AddressLoss starts
    // with.
    loss.everyLink = false;
    EXPECT_EQ(AfterAddressLoss(RouteOf(told), loss), c.olderFate);
  }
}

// suppress_ifgroup sets aside a route through a link of its group: IPv4
// the whole route by its first hop, IPv6 each hop by its own. A link's
// group changing changes the answer.
TEST(InternetLookup, SuppressIfgroupSetsRoutesThroughItsGroupAside) {
  // Table 100 is looked up ahead of main.
  const auto rule = [](std::uint8_t family) {
    RuleRecord record = RuleOf({family, 100, 100});
    // Set on the parsed record, after RuleOf, and not by way of the message.
    record.suppressGroup = 1;
    return record;
  };
  const auto rules = [&](std::uint8_t family) {
    std::vector<RuleRecord> all;
    for (const Rule& r : Rules({}, family)) all.push_back(RuleOf(r));
    // Puts the rule behind the local one at priority 0 and before main at 32766. Rules has already
    // sorted its list, so the position has to be right by hand: the order becomes 0, 100, 32766,
    // 32767.
    all.insert(all.begin() + 1, rule(family));
    return all;
  };
  struct Case {
    const char* what;
    std::uint8_t family;
    std::vector<int> hops;  // of table 100's default; the main one leaves through 2
    std::vector<int> internet;
  } cases[] = {
      {"IPv4, the first hop in the group: all of it aside", kV4, {3, 4}, {2}},
      {"IPv4, the first hop not in it: all of it", kV4, {4, 3}, {2, 3, 4}},
      {"IPv6, one hop aside: the other, and the main table for the first", kV6, {3, 4}, {2, 4}},
  };
  // Every case is run twice on one model, first with link 3 in the suppressed group and then
  // outside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RuleRecord> all = rules(c.family);
    InternetRoutes internet;
    internet.ReplaceRules(all, true);
    internet.ReplaceRoutes({RouteOf(Default({2}, RT_TABLE_MAIN, c.family)),
                            RouteOf(Default(c.hops, 100, c.family))},
                           true);
    // The routes do not carry a link's group, so the model has to be told it separately. With hops
    // {3, 4} in IPv4, the first hop is in group 1 and the whole route falls away, leaving main's
    // link 2. With {4, 3} the first hop is not, and both hops stay beside link 2.
    internet.LinkGroup(3, 1);
    std::vector<int> changed;
    bool allChanged = false;
    internet.Update(&changed, &allChanged);
    EXPECT_EQ(internet.Interfaces(), c.internet);
    // Out of the group: nothing is set aside, and the main table behind
    // it still counts.
    internet.LinkGroup(3, 0);
    // The vector is used for a second Update; what the first one reported must not be mixed in.
    changed.clear();
    const bool updated = internet.Update(&changed, &allChanged);
    // Leaving the group brings {2, 3, 4} in all cases. The one that had this answer before sees no
    // change, so Update has to return false there, although the group itself did change.
    EXPECT_EQ(updated, c.internet != (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(internet.Interfaces(), (std::vector<int>{2, 3, 4}));
  }
}

// A rule announced again, as an event queued while a dump that already
// held it ran: one rule, so that its deletion leaves none.
TEST(InternetEvents, ARuleAnnouncedTwiceIsOneRule) {
  // The only route is a default in wg0's table, so link 3 shows up exactly as long as the rule
  // leading there is held.
  InternetRoutes internet;
  std::vector<RuleRecord> rules;
  for (const Rule& rule : Rules({kWgMarked})) rules.push_back(RuleOf(rule));
  internet.ReplaceRules(rules, true);
  internet.ReplaceRoutes({RouteOf(Default({3}, kWg))}, true);
  // The rule is in the dump already. Were it stored a second time, the deletion in the next step
  // would remove one copy and the other would still lead to link 3.
  internet.RuleEvent(RuleOf(kWgMarked), false);
  internet.RuleEvent(RuleOf(kWgMarked), true);
  std::vector<int> changed;
  bool all = false;
  internet.Update(&changed, &all);
  EXPECT_EQ(internet.Interfaces(), std::vector<int>{});
}

// Follows one read from the request to its result: link down, taking the request, and replacing
// the routes through the link by what the kernel sent.
TEST(InternetEvents, TheRoutesOfALinkReadAgainReplaceThoseThroughIt) {
  Router r;
  const Route multipath = Piece(kV4, "0.0.0.0", 1, {3, 6});
  // Gives link 3 a second route besides its plain default in wg0's table, this one shared with
  // link 6.
  r.internet.RouteEvent(RouteOf(multipath), false, false, false);
  r.internet.LinkDown(3, false);
  // The plain default through it went at once; the multipath route is
  // read again, in its table alone.
  const std::set<tarnwick::netlink::RouteTable> tables{{kV4, RT_TABLE_MAIN}};
  // Taking the list also empties it, so one read is made for each request. The entry names the
  // main table only: the default in wg0's table is gone already and needs no read.
  EXPECT_EQ(r.internet.TakeLinksToRead(),
            (std::vector<tarnwick::netlink::LinkRead>{{3, {{kV4, RT_TABLE_MAIN}}}}));
  EXPECT_TRUE(r.internet.LinksToRead().empty());
  // Link 3 is still in the answer through the multipath route, which is held until the read comes
  // back.
  EXPECT_EQ(r.Update(), (std::vector<int>{2, 3, 5, 6}));
  // An empty result says that the kernel has no route through link 3 in the tables read. The
  // multipath route is dropped whole, and link 6 goes with it.
  r.internet.ReplaceRoutesThrough(3, tables, {});
  EXPECT_EQ(r.Update(), (std::vector<int>{2, 5}));
  // A kernel without strict checking sends every route: only those
  // through the link, in the tables read, count.
  r.internet.ReplaceRoutesThrough(3, tables,
                                  {RouteOf(Default({3}, kWg)), RouteOf(Default({4})),
                                   RouteOf(multipath)});
  // Only the multipath route is taken in. The default through link 3 is in a table that was not
  // read, and the one through link 4 does not use the link, which is why 4 is absent.
  EXPECT_EQ(r.Update(), (std::vector<int>{2, 3, 5, 6}));
  // The links alone would not reveal a wrongly added default in wg0's table, since link 3 is there
  // anyway. The count does: two defaults by nexthop and the multipath route.
  EXPECT_EQ(r.internet.Routes().size(), 3u);
}

// A full table's routes are passed over by their headers, before they are
// parsed: never one that the internet rule or the link routes keep.
TEST(RouteHeaders, PassOverOnlyRoutesThatNoTableKeeps) {
  using tarnwick::netlink::LinkRoutes;
  // Takes the route by value, so the caller's route stays as it was. The gateway is what separates
  // these routes from ones directly on a link, which the link routes keep.
  const auto via = [](Route route, const char* gateway) {
    route.gateway = gateway;
    return route;
  };
  Route dhcp = via(Piece(kV4, "11.0.0.0", 24, {2}), "10.0.0.2");
  // The same route as the first case except for its protocol, which alone makes it one to keep.
  dhcp.protocol = RTPROT_DHCP;
  Route local = Piece(kV4, "10.0.0.1", 32, {2});
  local.type = RTN_LOCAL;
  local.table = RT_TABLE_LOCAL;
  Route blackhole = Piece(kV4, "11.0.0.0", 24, {});
  // Piece makes unicast routes; with no outputs and this type the route becomes one that discards
  // its traffic.
  blackhole.type = RTN_BLACKHOLE;
  // The prefixes lie on both sides of the limit: an IPv4 /8 and an IPv6 /16 are kept for the
  // internet rule, a /24 and a /48 are not. Longer prefixes are still kept if they are on their
  // link or come from DHCP, as link routes.
  const struct {
    const char* what;
    Route route;
    bool passedOver;
  } cases[] = {
      {"a /24 through a gateway", via(Piece(kV4, "11.0.0.0", 24, {2}), "10.0.0.2"), true},
      {"an IPv6 /48 through a gateway", via(Piece(kV6, "2001:db8:1::", 48, {2}), "fe80::1"),
       true},
      {"a /24 multipath", Piece(kV4, "11.0.0.0", 24, {2, 3}), true},
      {"a /24 through a nexthop object", {kV4, 24, RT_TABLE_MAIN, RTN_UNICAST, {}, "11.0.0.0", 1},
       true},
      {"a local address", local, true},
      {"a /24 blackhole", blackhole, true},
      {"a default through a gateway", via(Default({2}), "10.0.0.2"), false},
      {"a /8 through a gateway", via(Piece(kV4, "11.0.0.0", 8, {2}), "10.0.0.2"), false},
      {"an IPv6 /16 through a gateway", via(Piece(kV6, "2001::", 16, {2}), "fe80::1"), false},
      {"a /24 on its link", Piece(kV4, "11.0.0.0", 24, {2}), false},
      {"a /24 of DHCP through a gateway", dhcp, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Datagram d;
    const nlmsghdr* message = PutRoute(d, c.route);
    tarnwick::netlink::RouteHeader header;
    ASSERT_TRUE(tarnwick::netlink::PeekRouteHeader(message, &header));
    // One filter that wants the route is enough to have it parsed, because both sets are fed from
    // the same messages.
    const bool passedOver = !InternetRoutes::MayKeep(header) && !LinkRoutes::MayKeep(header);
    EXPECT_EQ(passedOver, c.passedOver);
    const RouteRecord record = RouteOf(c.route);
    if (passedOver) {
      // Checked in one direction only. A header that is let through may still turn out to be
      // unwanted once parsed, which costs time; a route passed over although one of the two keeps
      // it would be lost without notice.
      EXPECT_FALSE(InternetRoutes::Keeps(record) || LinkRoutes::Keeps(record));
    }
  }
  // Attributes that do not fit the message: it is parsed in full, which
  // refuses it.
  Datagram d;
  nlmsghdr* message = PutRoute(d, via(Piece(kV4, "11.0.0.0", 24, {2}), "10.0.0.2"));
  // The first attribute starts after the rtmsg, rounded up to netlink's alignment. Its length is
  // overwritten with 0xfff0, 65520 bytes, far beyond the end of this small message.
  reinterpret_cast<nlattr*>(static_cast<char*>(mnl_nlmsg_get_payload(message)) +
                            MNL_ALIGN(sizeof(rtmsg)))->nla_len = 0xfff0;
  tarnwick::netlink::RouteHeader header;
  // The peek must check lengths before it walks the attributes and answer false, which sends the
  // message on to the full parser.
  EXPECT_FALSE(tarnwick::netlink::PeekRouteHeader(message, &header));
}

// Route events are applied as they come, in order, each as the kernel
// reports it: what the links carry after each.
TEST(InternetEvents, RouteEventsAreAppliedWithoutADump) {
  const Route kBlackhole{kV4, 0, RT_TABLE_MAIN, RTN_BLACKHOLE};
  // The two routes share prefix and table, so the second can stand for one hop of the first: IPv6
  // announces the deletion of a single hop as a route of its own.
  const Route kV6Pair{kV6, 3, RT_TABLE_MAIN, RTN_UNICAST, {2, 5}, "2000::"};
  const Route kV6Hop{kV6, 3, RT_TABLE_MAIN, RTN_UNICAST, {5}, "2000::"};
  // The steps run on one model and build on each other, so held and internet are running totals.
  // The blackhole, for example, replaces the first default, through link 5, and hides the appended
  // one through link 3; the count stays 4, while only the two halves through link 4 still reach
  // the internet.
  const struct {
    const char* what;
    Route route;
    bool deleted;
    // The netlink flags that came with the event: replace puts the route in the place of an
    // existing one with the same prefix, append puts it behind. Zero is a plain addition or a
    // deletion.
    std::uint16_t placement;
    std::vector<int> internet;
    // Counted apart from the links, as it shows duplicates and leftovers that the links would
    // hide, such as a default told twice or a subnet that should not have been stored.
    std::size_t held;  // routes the rule holds after it
    std::vector<int> read = {};  // links whose routes it asks to read again
  } steps[] = {
      {"a default added", Default({2}), false, 0, {2}, 1},
      {"told again (a dump showed it already)", Default({2}), false, 0, {2}, 1},
      {"a subnet, no part of the internet", Piece(kV4, "10.1.0.0", 16, {4}), false, 0, {2}, 1},
      {"half the internet", Piece(kV4, "128.0.0.0", 1, {4}), false, 0, {2, 4}, 2},
      {"the other half", Piece(kV4, "0.0.0.0", 1, {4}), false, 0, {2, 4}, 3},
      {"the default replaced", Default({5}), false, NLM_F_REPLACE, {4, 5}, 3},
      {"another default appended", Default({3}), false, NLM_F_APPEND, {3, 4, 5}, 4},
      {"a blackhole in the first one's place: it ends the lookup there", kBlackhole, false,
       NLM_F_REPLACE, {4}, 4},
      {"the appended one deleted", Default({3}), true, 0, {4}, 3},
      {"a route never held deleted", Default({7}), true, 0, {4}, 3},
      {"an IPv6 multipath part", kV6Pair, false, 0, {2, 4, 5}, 4},
      {"one of its hops deleted, told alone: the other is read again", kV6Hop, true, 0, {2, 4},
       4, {2}},
      {"a hop added: IPv6 tells the route whole", kV6Pair, false, NLM_F_APPEND, {2, 4, 5}, 4},
      {"half the internet deleted", Piece(kV4, "0.0.0.0", 1, {4}), true, 0, {2, 4, 5}, 3},
  };
  InternetRoutes internet;
  // With no rules given, the lookup follows the kernel's default ones, so the main table is read
  // in both families.
  internet.ReplaceRules({}, false);
  internet.ReplaceRoutes({}, true);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The flags are taken apart here because the model is told about replace and append
    // separately.
    internet.RouteEvent(RouteOf(step.route), step.deleted, step.placement & NLM_F_REPLACE,
                        step.placement & NLM_F_APPEND);
    std::vector<int> changed;
    bool all = false;
    internet.Update(&changed, &all);
    EXPECT_EQ(internet.Interfaces(), step.internet);
    EXPECT_EQ(internet.Routes().size(), step.held);
    EXPECT_EQ(internet.LinksToRead(), step.read);
    // Empties the list, so that the read asked for by one step is not found again in the next. The
    // result itself was compared just before.
    internet.TakeLinksToRead();
  }
}

}  // namespace
