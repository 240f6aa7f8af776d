// SPDX-License-Identifier: MIT
// Reading rtnetlink link, address and route messages into records. Every
// attribute is checked (type and length) before it is read; attributes we
// do not know are skipped.
#pragma once

#include <linux/netlink.h>

#include <cstddef>

#include "platform/netlink/kernel_state.h"

namespace tarnwick::netlink {

// True when a whole message starts here within the `left` bytes of a
// buffer. (libmnl's own check takes a length of 2 GiB or more for a
// negative one and lets it through.)
bool MessageFits(const nlmsghdr* message, int left);

// True when the buffer holds nothing but whole messages.
bool WholeMessages(const void* data, std::size_t size);

// Each returns false, leaving *out unspecified, when the message is not of
// its kind or lacks what a record needs (a link without a name, an address
// without an address of its family's length).
bool ParseLinkMessage(const nlmsghdr* message, LinkRecord* out);
bool ParseAddressMessage(const nlmsghdr* message, AddressRecord* out);
bool ParseRouteMessage(const nlmsghdr* message, RouteRecord* out);

}  // namespace tarnwick::netlink
