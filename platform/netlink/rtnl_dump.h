// SPDX-License-Identifier: MIT
// rtnetlink dumps and one consistent snapshot of the namespace's links,
// addresses and routes. Results are 0 or an errno value.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/netlink/kernel_state.h"
#include "platform/netlink/rtnl_transport.h"

struct nlmsghdr;

namespace tarnwick::netlink {

using MessageHandler = std::function<void(const nlmsghdr*)>;

// Runs one dump (RTM_GETLINK, RTM_GETADDR or RTM_GETROUTE for `family`) and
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

// Appends the output interfaces of a route message that is a default
// unicast route of the main table.
void AddDefaultRouteInterfaces(const nlmsghdr* message, std::vector<int>* interfaces);

// Takes the snapshot on a fresh transport. An interrupted dump retakes the
// whole snapshot on another fresh transport, up to `attempts` times in all,
// then gives EAGAIN. A failed route dump is not an error: the snapshot then
// has routesKnown false.
int ReadKernelState(const TransportFactory& transports, int attempts, KernelState* out);

}  // namespace tarnwick::netlink
