// SPDX-License-Identifier: MIT
// rtnetlink dumps and requests: the kernel's answers read to their end,
// checked for sender, sequence number and port. Results are 0 or an errno
// value.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/netlink/wire/rtnl_transport.h"

struct nlmsghdr;

namespace tarnwick::netlink {

using MessageHandler = std::function<void(const nlmsghdr*)>;

// Runs one dump (RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE, RTM_GETRULE or
// RTM_GETNEXTHOP for `family`) and
// hands each data message to `onMessage`. Datagrams from any sender but the
// kernel are ignored. Results: 0 at the end of the dump; EINTR when the
// kernel marked the dump interrupted (its tables changed meanwhile); the
// kernel's error from NLMSG_ERROR or from NLMSG_DONE; EPROTO for a message
// with another sequence number or port id; a receive error.
int RunDump(NetlinkTransport& transport, std::uint32_t sequence, std::uint16_t type,
            std::uint8_t family, const MessageHandler& onMessage);

// As RunDump, for a request built by the caller (any netlink family): it
// ends with NLMSG_DONE or, for a request with NLM_F_ACK, the acknowledgement.
int RunRequest(NetlinkTransport& transport, const nlmsghdr* request,
               const MessageHandler& onMessage);

// As RunDump, but a dump that the kernel marks interrupted is still read to
// its end: every message is handed out, the result is 0 and *interrupted is
// set (the data may then miss or repeat entries).
int RunDumpToEnd(NetlinkTransport& transport, std::uint32_t sequence, std::uint16_t type,
                 std::uint8_t family, const MessageHandler& onMessage, bool* interrupted);

// As RunDumpToEnd for the routes of one table and family that leave
// through `link` (by their own output, a multipath hop or a nexthop
// object): the kernel filters them (RTA_OIF and RTA_TABLE under strict
// checking, which the request sockets set), as `ip route show table T dev
// IF` asks, walking that table alone.
int RunRouteDumpThrough(NetlinkTransport& transport, std::uint32_t sequence, int link,
                        std::uint8_t family, std::uint32_t table,
                        const MessageHandler& onMessage, bool* interrupted);

}  // namespace tarnwick::netlink
