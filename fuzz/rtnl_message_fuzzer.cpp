// SPDX-License-Identifier: MIT
// Arbitrary bytes as what the kernel sent on an rtnetlink socket: every
// message is walked and parsed as a link, an address and a route.
#include <libmnl/libmnl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/netlink/rtnl_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Netlink buffers are aligned; so is this copy.
  std::vector<std::uint32_t> aligned(size / 4 + 1);
  std::memcpy(aligned.data(), data, size);
  const auto* message = reinterpret_cast<const nlmsghdr*>(aligned.data());
  int left = static_cast<int>(size);
  const bool whole = tarnwick::netlink::WholeMessages(aligned.data(), size);
  while (tarnwick::netlink::MessageFits(message, left)) {
    tarnwick::netlink::LinkRecord link;
    tarnwick::netlink::AddressRecord address;
    tarnwick::netlink::RouteRecord route;
    tarnwick::netlink::ParseLinkMessage(message, &link);
    tarnwick::netlink::ParseAddressMessage(message, &address);
    tarnwick::netlink::ParseRouteMessage(message, &route);
    message = mnl_nlmsg_next(message, &left);
  }
  // In a buffer of whole messages the walk reaches the end.
  if (whole && left > 0) __builtin_trap();
  return 0;
}
