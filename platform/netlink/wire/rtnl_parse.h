// SPDX-License-Identifier: MIT
// Reading rtnetlink link, address, route, rule and nexthop messages into
// typed records.
// Every attribute is checked (type and length) before it is read;
// attributes we do not know are skipped.
#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>

#include "platform/netlink/wire/rtnl_records.h"

namespace tarnwick::netlink {

// True when a whole message starts here within the `left` bytes of a
// buffer. (libmnl's own check takes a length of 2 GiB or more for a
// negative one and lets it through.)
bool MessageFits(const nlmsghdr* message, int left);

// True when the buffer holds nothing but whole messages.
bool WholeMessages(const void* data, std::size_t size);

enum class ParseResult {
  kRecord,     // *out holds the message's record
  kOtherType,  // not a message of a kind we read (a dump's end, say)
  kMalformed,  // of such a type, but without what a record needs: *why tells
};

// The one entry point: each message becomes one record, or is refused with
// the reason (a static string, for diagnostics). A link needs an index and
// a name (a deleted one only its index), an address an address of its
// family's length, a nexthop its id.
ParseResult ParseMessage(const nlmsghdr* message, RtnlRecord* out, const char** why = nullptr);

// A route message's header and which attributes it carries, read without
// reading them: enough to pass over a route that nothing keeps (a full
// table's routes) before parsing it. False when it is no route message or
// its attributes do not fit it; then it is parsed in full.
struct RouteHeader {
  std::uint8_t family = 0;
  std::uint8_t destinationLength = 0;
  std::uint8_t type = 0;      // RTN_*
  std::uint8_t protocol = 0;  // RTPROT_*
  // RTA_GATEWAY, RTA_VIA, RTA_MULTIPATH or RTA_NH_ID: not one link's own.
  bool viaGateway = false;
};
bool PeekRouteHeader(const nlmsghdr* message, RouteHeader* out);

// The pieces ParseMessage is made of. Each returns false, leaving *out
// unspecified, when the message is not of its kind or lacks what a record
// needs.
bool ParseLinkMessage(const nlmsghdr* message, LinkRecord* out);
bool ParseAddressMessage(const nlmsghdr* message, AddressRecord* out);
bool ParseRouteMessage(const nlmsghdr* message, RouteRecord* out);
bool ParseRuleMessage(const nlmsghdr* message, RuleRecord* out);
bool ParseNexthopMessage(const nlmsghdr* message, NexthopRecord* out);

}  // namespace tarnwick::netlink
