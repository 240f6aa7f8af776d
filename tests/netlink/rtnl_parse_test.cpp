// SPDX-License-Identifier: MIT
// Reading link, address, route, rule and nexthop messages: checked
// attributes, skipped unknown ones, rejected malformed messages.
#include <gtest/gtest.h>

#include <functional>

#include "platform/netlink/wire/rtnl_parse.h"
#include "tests/netlink/rtnl_messages.h"

namespace {

using namespace rtnl_test;
using tarnwick::netlink::AddressRecord;
using tarnwick::netlink::LinkRecord;
using tarnwick::netlink::ParseAddressMessage;
using tarnwick::netlink::ParseLinkMessage;
using tarnwick::netlink::NexthopRecord;
using tarnwick::netlink::ParseNexthopMessage;
using tarnwick::netlink::ParseRouteMessage;
using tarnwick::netlink::ParseRuleMessage;
using tarnwick::netlink::RouteRecord;
using tarnwick::netlink::RuleRecord;
using tarnwick::netlink::MessageFits;
using tarnwick::netlink::WholeMessages;

// The message has everything a link record carries, so it is the baseline that the cases below
// spoil one piece at a time. The braces give index, name, flags, hardware type and kind in that
// order.
TEST(ParseLink, ReadsIndexNameTypeFlagsAndKind) {
  Datagram d;
  const nlmsghdr* m = PutLink(d, {7, "veth0", IFF_UP, ARPHRD_ETHER, "veth"});
  LinkRecord link;
  ASSERT_TRUE(ParseLinkMessage(m, &link));
  EXPECT_EQ(link.index, 7);
  EXPECT_EQ(link.name, "veth0");
  EXPECT_EQ(link.arpType, ARPHRD_ETHER);
  EXPECT_EQ(link.flags, static_cast<std::uint32_t>(IFF_UP));
  EXPECT_EQ(link.kind, "veth");
}

// Each case spoils a good link message in one way.
struct LinkCase {
  const char* what;
  // Returns nothing, so a case can build its message in any way; the test gets it back through
  // d.Current().
  std::function<void(Datagram&)> build;
  bool accepted;
  // Compared only when the message is accepted, so rejected cases leave it empty.
  const char* name;
};

class ParseLinkCases : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ParseLinkCases, AcceptsOrRejects) {
  SCOPED_TRACE(GetParam().what);
  Datagram d;
  GetParam().build(d);
  LinkRecord link;
  const bool accepted = ParseLinkMessage(d.Current(), &link);
  // An ASSERT, so a wrong verdict ends the case before the name of a link that may not have been
  // filled in is compared.
  ASSERT_EQ(accepted, GetParam().accepted);
  if (accepted) {
    EXPECT_EQ(link.name, GetParam().name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ParseLinkCases,
    ::testing::Values(
        LinkCase{"unknown attribute types are skipped",
                 [](Datagram& d) {
                   nlmsghdr* m = PutLink(d, {2, "eth0"});
                   // A type above the highest one these headers know stands in for an attribute
                   // from a newer kernel. The link must still parse, or a kernel upgrade would
                   // make links unreadable.
                   mnl_attr_put_u32(m, IFLA_MAX + 5, 1);
                 },
                 true, "eth0"},
        LinkCase{"a name without its terminating zero is not read",
                 [](Datagram& d) {
                   // Built by hand because the name has to be malformed. The payload is exactly
                   // the four characters "eth0", while a proper string attribute would hold five
                   // bytes with the zero. With no other name to use, the whole link is refused.
                   nlmsghdr* m = d.Add(RTM_NEWLINK, 0, 0);
                   d.Extra<ifinfomsg>()->ifi_index = 2;
                   mnl_attr_put(m, IFLA_IFNAME, 4, "eth0");
                 },
                 false, ""},
        LinkCase{"a link kind of the wrong type is ignored",
                 [](Datagram& d) {
                   nlmsghdr* m = PutLink(d, {2, "eth0"});
                   // This attribute normally holds nested attributes. Read as a nest, the four
                   // bytes of the number 1 give a header whose length is below the four-byte
                   // minimum, in either byte order. Only the kind is lost; the name still counts.
                   mnl_attr_put_u32(m, IFLA_LINKINFO, 1);
                 },
                 true, "eth0"},
        LinkCase{"a message shorter than its header is rejected",
                 [](Datagram& d) {
                   nlmsghdr* m = d.Add(RTM_NEWLINK, 0, 0);
                   // Leaves 4 bytes after the netlink header, where ifinfomsg needs 16. Reading
                   // the index without checking the length would go past the end of the message.
                   m->nlmsg_len = NLMSG_HDRLEN + 4;
                 },
                 false, ""},
        LinkCase{"an attribute running past the message ends the walk",
                 [](Datagram& d) {
                   nlmsghdr* m = PutLink(d, {2, "eth0"});
                   // The attribute is added after the name, so the walk has already collected
                   // "eth0" when it meets the bad length. What was read before that point is kept
                   // and the link is accepted.
                   nlattr* bad = mnl_attr_nest_start(m, IFLA_MTU);
                   bad->nla_len = 400;  // claims more than the message has
                 },
                 true, "eth0"},
        LinkCase{"a message of another kind is not a link",
                 [](Datagram& d) { PutAddress(d, {2, "10.0.0.1", 24}); }, false, ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// On a point-to-point link IFA_ADDRESS holds the far end and IFA_LOCAL the interface's own
// address, so the record must take the local one when both are present.
TEST(ParseAddress, PrefersTheLocalAddressAndReadsLifetime) {
  Datagram d;
  nlmsghdr* m = d.Add(RTM_NEWADDR, 0, 0);
  auto* info = d.Extra<ifaddrmsg>();
  info->ifa_family = AF_INET;
  info->ifa_prefixlen = 32;
  info->ifa_index = 3;
  int family;
  mnl_attr_put(m, IFA_ADDRESS, 4, Parse("10.9.9.9", &family).data());  // the peer
  mnl_attr_put(m, IFA_LOCAL, 4, Parse("10.0.0.1", &family).data());
  ifa_cacheinfo cache{};
  // A valid lifetime in seconds; all ones would mean forever, so 3600 has to come out as finite.
  cache.ifa_valid = 3600;
  mnl_attr_put(m, IFA_CACHEINFO, sizeof cache, &cache);
  // IFA_FLAGS is a 32-bit attribute. Two bytes must not be read as four, so the flags stay 0 and
  // the rest of the address is still accepted.
  mnl_attr_put_u16(m, IFA_FLAGS, 0x7777);  // wrong width: not read

  AddressRecord a;
  ASSERT_TRUE(ParseAddressMessage(m, &a));
  EXPECT_EQ(a.index, 3);
  EXPECT_EQ(a.address, Parse("10.0.0.1", &family));
  EXPECT_TRUE(a.finiteLifetime);
  EXPECT_EQ(a.flags, 0u);
}

TEST(ParseAddress, RejectsAnAddressOfTheWrongLengthOrPrefix) {
  const struct {
    int family;
    std::size_t length;
    int prefix;
    bool accepted;
  } cases[] = {
      {AF_INET6, 16, 64, true},  {AF_INET6, 4, 64, false}, {AF_INET, 16, 24, false},
      {AF_INET, 4, 33, false},   {AF_PACKET, 4, 8, false},
  };
  // The length must match the family, 16 bytes for IPv6 and 4 for IPv4, and the prefix must fit
  // it, so 33 fails for IPv4. The AF_PACKET row has a length and prefix that would suit IPv4, so
  // only its family can fail it.
  for (const auto& c : cases) {
    Datagram d;
    nlmsghdr* m = d.Add(RTM_NEWADDR, 0, 0);
    auto* info = d.Extra<ifaddrmsg>();
    info->ifa_family = static_cast<std::uint8_t>(c.family);
    info->ifa_prefixlen = static_cast<std::uint8_t>(c.prefix);
    info->ifa_index = 1;
    const std::uint8_t zeros[16] = {};
    // Copies c.length bytes out of zeros, so no row may ask for more than 16.
    mnl_attr_put(m, IFA_ADDRESS, c.length, zeros);
    AddressRecord a;
    EXPECT_EQ(ParseAddressMessage(m, &a), c.accepted)
        << "family " << c.family << ", length " << c.length << ", prefix " << c.prefix;
  }
}

TEST(ParseRoute, CollectsEveryOutputInterfaceAndTheFullTableId) {
  Datagram d;
  RouteRecord r;
  // Table 1000 does not fit the 8-bit table field of rtmsg, so it has to come from the RTA_TABLE
  // attribute.
  ASSERT_TRUE(ParseRouteMessage(PutRoute(d, {AF_INET6, 0, 1000, RTN_UNICAST, {4, 9, 2}}), &r));
  EXPECT_EQ(r.table, 1000u);
  EXPECT_EQ(r.outputInterfaces, (std::vector<int>{4, 9, 2}));

  // The same record is filled again on purpose. The interfaces must then be {5}, not {4, 9, 2, 5},
  // which shows that parsing clears what an earlier route left.
  ASSERT_TRUE(ParseRouteMessage(
      PutRoute(d, {AF_INET, 1, RT_TABLE_MAIN, RTN_UNICAST, {5}, "128.0.0.0", 7, 100}), &r));
  EXPECT_EQ(r.outputInterfaces, (std::vector<int>{5}));
  EXPECT_EQ(r.destination[0], 128);
  EXPECT_EQ(r.nexthop, 7u);
  EXPECT_EQ(r.priority, 100u);
}

TEST(ParseRule, ReadsWhatSelectsAndWhatItDoes) {
  Datagram d;
  RuleRecord r;
  ASSERT_TRUE(ParseRuleMessage(
      PutRule(d, {AF_INET, 32765, 51820, FR_ACT_TO_TBL, true, 0xca6c}), &r));
  EXPECT_EQ(r.priority, 32765u);
  EXPECT_EQ(r.table, 51820u);
  EXPECT_TRUE(r.invert);
  EXPECT_EQ(r.fwmark, 0xca6cu);
  // No mask is given for this rule, and the record then holds all ones: the whole mark is
  // compared.
  EXPECT_EQ(r.fwmask, 0xFFFFFFFFu);
  // -1 means no suppression, because 0 is a real value, as the second rule below shows.
  EXPECT_EQ(r.suppressPrefixLength, -1);
  EXPECT_EQ(r.otherSelectors, 0);

  nlmsghdr* m = PutRule(d, {AF_INET6, 100, RT_TABLE_MAIN, FR_ACT_TO_TBL, false, 0, 0, "lo",
                            "2001:db8::", 32, true});
  mnl_attr_put_u8(m, 29, 1);  // an attribute of a newer kernel
  ASSERT_TRUE(ParseRuleMessage(m, &r));
  EXPECT_EQ(r.suppressPrefixLength, 0);
  EXPECT_EQ(r.inputInterface, "lo");
  EXPECT_EQ(r.sourceLength, 32);
  // 2001:db8:: is stored in network order as 20 01 0d b8, so index 2 holds 0x0d.
  EXPECT_EQ(r.source[2], 0x0d);
  EXPECT_TRUE(r.uidRange);
  // Attribute 29 is what raises this from 0 to 1; the uid range has a field of its own. An unknown
  // rule attribute is noted rather than silently skipped, since it may narrow what the rule
  // matches.
  EXPECT_EQ(r.otherSelectors, 1);
}

TEST(ParseNexthop, ReadsDevicesBlackholesAndGroups) {
  Datagram d;
  NexthopRecord n;
  ASSERT_TRUE(ParseNexthopMessage(PutNexthop(d, {1, 4}), &n));
  EXPECT_EQ(n.id, 1u);
  EXPECT_EQ(n.outputInterface, 4);
  EXPECT_TRUE(n.group.empty());
  ASSERT_TRUE(ParseNexthopMessage(PutNexthop(d, {3, 0, {1, 2}}), &n));
  // The record still held interface 4 from the first nexthop, so 0 shows it was reset.
  EXPECT_EQ(n.outputInterface, 0);
  EXPECT_EQ(n.group, (std::vector<std::uint32_t>{1, 2}));
  ASSERT_TRUE(ParseNexthopMessage(PutNexthop(d, {5, 0, {}, true}), &n));
  EXPECT_TRUE(n.blackhole);

  nlmsghdr* partial = d.Add(RTM_NEWNEXTHOP, 0, 0);
  d.Extra<nhmsg>();
  mnl_attr_put_u32(partial, NHA_ID, 6);
  const std::uint8_t twelve[12] = {};  // one group entry and a half
  // A group entry is 8 bytes, so 12 bytes make one and a half. The message is refused rather than
  // cut down to one member; it has a valid id, so the group alone is the cause.
  mnl_attr_put(partial, NHA_GROUP, sizeof twelve, twelve);
  EXPECT_FALSE(ParseNexthopMessage(partial, &n));
  nlmsghdr* noId = d.Add(RTM_NEWNEXTHOP, 0, 0);
  d.Extra<nhmsg>();
  EXPECT_FALSE(ParseNexthopMessage(noId, &n));
}

// The one entry point: each message kind becomes a record of its kind, new
// or deleted; other messages are no record; a malformed one says why.
TEST(ParseMessage, GivesOneTypedRecordPerMessage) {
  using tarnwick::netlink::ParseResult;
  using tarnwick::netlink::RtnlRecord;
  using Kind = RtnlRecord::Kind;
  const struct {
    const char* what;
    std::function<nlmsghdr*(Datagram&)> build;
    ParseResult result;
    // Checked for malformed messages too, because the kind follows from the message type even when
    // the body cannot be read. Ignored for kOtherType.
    Kind kind;
    // Compared only when the result is kRecord.
    bool deleted;
    const char* why;
  } cases[] = {
      {"a link", [](Datagram& d) { return PutLink(d, {2, "eth0"}); }, ParseResult::kRecord,
       Kind::kLink, false, ""},
      {"a link gone, known by its index",
       [](Datagram& d) {
         // Same body as the next case, with only the type differing: a deletion needs just the
         // index, a new link needs a name as well.
         nlmsghdr* m = d.Add(RTM_DELLINK, 0, 0);
         d.Extra<ifinfomsg>()->ifi_index = 2;
         return m;
       },
       ParseResult::kRecord, Kind::kLink, true, ""},
      {"a new link needs its name",
       [](Datagram& d) {
         nlmsghdr* m = d.Add(RTM_NEWLINK, 0, 0);
         d.Extra<ifinfomsg>()->ifi_index = 2;
         return m;
       },
       ParseResult::kMalformed, Kind::kLink, false, "no valid name"},
      {"an address gone",
       [](Datagram& d) {
         nlmsghdr* m = PutAddress(d, {2, "10.0.0.1", 24});
         m->nlmsg_type = RTM_DELADDR;
         return m;
       },
       ParseResult::kRecord, Kind::kAddress, true, ""},
      {"an address of another family",
       [](Datagram& d) {
         nlmsghdr* m = PutAddress(d, {2, "10.0.0.1", 24});
         // The ifaddrmsg starts right at the payload, so the family can be overwritten in place
         // while the address attributes stay as they were.
         static_cast<ifaddrmsg*>(mnl_nlmsg_get_payload(m))->ifa_family = AF_PACKET;
         return m;
       },
       ParseResult::kMalformed, Kind::kAddress, false,
       "an address family other than IPv4 and IPv6"},
      {"a route", [](Datagram& d) { return PutRoute(d, {AF_INET6, 0}); }, ParseResult::kRecord,
       Kind::kRoute, false, ""},
      {"a route shorter than its header",
       [](Datagram& d) { return d.Add(RTM_DELROUTE, 0, 0); }, ParseResult::kMalformed,
       Kind::kRoute, true, "shorter than its header"},
      {"a rule gone",
       [](Datagram& d) {
         nlmsghdr* m = PutRule(d, {});
         m->nlmsg_type = RTM_DELRULE;
         return m;
       },
       ParseResult::kRecord, Kind::kRule, true, ""},
      {"a nexthop gone, known by its id",
       [](Datagram& d) {
         nlmsghdr* m = d.Add(RTM_DELNEXTHOP, 0, 0);
         d.Extra<nhmsg>();
         mnl_attr_put_u32(m, NHA_ID, 4);
         return m;
       },
       ParseResult::kRecord, Kind::kNexthop, true, ""},
      {"a nexthop needs its id",
       [](Datagram& d) {
         nlmsghdr* m = d.Add(RTM_NEWNEXTHOP, 0, 0);
         d.Extra<nhmsg>();
         return m;
       },
       ParseResult::kMalformed, Kind::kNexthop, false, "no nexthop id"},
      {"the end of a dump", [](Datagram& d) { return PutDone(d, 1, 1); }, ParseResult::kOtherType,
       Kind::kLink, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Datagram d;
    const nlmsghdr* m = c.build(d);
    d.Data();  // closes the message
    RtnlRecord record;
    // Starts as an empty string so that the comparison below holds when parsing succeeds and sets
    // no reason.
    const char* why = "";
    const ParseResult result = tarnwick::netlink::ParseMessage(m, &record, &why);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(why, c.why);
    if (result == ParseResult::kOtherType) continue;
    EXPECT_EQ(record.kind, c.kind);
    if (result == ParseResult::kRecord) {
      EXPECT_EQ(record.deleted, c.deleted);
    }
  }
}

TEST(ParseRoute, StopsAtAMultipathHopThatOverrunsItsAttribute) {
  Datagram d;
  nlmsghdr* m = d.Add(RTM_NEWROUTE, 0, 0);
  d.Extra<rtmsg>()->rtm_family = AF_INET;
  rtnexthop hops[2] = {};
  hops[0].rtnh_len = sizeof(rtnexthop);
  hops[0].rtnh_ifindex = 3;
  // Each hop here takes 8 bytes. The first says 8, which leads to the second at offset 8 with 8
  // bytes left, and 200 does not fit in them. The walk ends there, keeping interface 3 and never
  // reporting 4.
  hops[1].rtnh_len = 200;  // longer than what is left
  hops[1].rtnh_ifindex = 4;
  mnl_attr_put(m, RTA_MULTIPATH, sizeof hops, hops);
  RouteRecord r;
  ASSERT_TRUE(ParseRouteMessage(m, &r));
  EXPECT_EQ(r.outputInterfaces, (std::vector<int>{3}));
}

}  // namespace

namespace {

// A length of 2 GiB or more must not pass for a message that fits (a
// negative one, to a signed check).
TEST(MessageWalk, OnlyWholeMessagesPass) {
  Datagram d;
  PutLink(d, {7, "veth0", IFF_UP, ARPHRD_ETHER, "veth"});
  // A copy of the bytes, so the length field can be overwritten and the size cut without touching
  // the datagram.
  std::vector<std::uint8_t> bytes = d.Bytes();
  const int size = static_cast<int>(bytes.size());
  auto* first = reinterpret_cast<nlmsghdr*>(bytes.data());
  EXPECT_TRUE(MessageFits(first, size));
  EXPECT_TRUE(WholeMessages(bytes.data(), bytes.size()));
  EXPECT_FALSE(WholeMessages(bytes.data(), bytes.size() - 1));  // cut short
  // 0 and 15 are below the 16-byte netlink header, and a walk stepping by 0 would never advance.
  // The third is 4 bytes more than the message has. As signed 32-bit numbers the last two are
  // negative, 0xFFFFFFF0 being -16, and would pass a signed "not larger than size" test. The list
  // is built once, before the loop changes the length.
  for (std::uint32_t length : {0u, 15u, first->nlmsg_len + 4, 0x80000000u, 0xFFFFFFF0u}) {
    const std::uint32_t saved = first->nlmsg_len;
    first->nlmsg_len = length;
    EXPECT_FALSE(MessageFits(first, size)) << length;
    EXPECT_FALSE(WholeMessages(bytes.data(), bytes.size())) << length;
    // Put back so that each round spoils a good message.
    first->nlmsg_len = saved;
  }
}

}  // namespace
