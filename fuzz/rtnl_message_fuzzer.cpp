// SPDX-License-Identifier: MIT
// Arbitrary bytes as what the kernel sent on an rtnetlink socket: every
// message is walked, its route header peeked at, parsed into its record
// and applied to the model's tables, as events are.
#include <libmnl/libmnl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/netlink/wire/rtnl_parse.h"
#include "platform/netlink/model/rtnl_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Netlink buffers are aligned; so is this copy.
  std::vector<std::uint32_t> aligned(size / 4 + 1);
  std::memcpy(aligned.data(), data, size);
  const auto* message = reinterpret_cast<const nlmsghdr*>(aligned.data());
  int left = static_cast<int>(size);
  const bool whole = tarnwick::netlink::WholeMessages(aligned.data(), size);
  tarnwick::netlink::RtnlTables tables;
  tarnwick::netlink::RtnlRecord record;
  std::vector<int> dirty;
  while (tarnwick::netlink::MessageFits(message, left)) {
    // A route's header, read before it is parsed, says what the parse does.
    tarnwick::netlink::RouteHeader header;
    const bool peeked = tarnwick::netlink::PeekRouteHeader(message, &header);
    if (tarnwick::netlink::ParseMessage(message, &record) ==
        tarnwick::netlink::ParseResult::kRecord) {
      if (peeked && record.kind == tarnwick::netlink::RtnlRecord::Kind::kRoute &&
          (header.family != record.route.family ||
           header.destinationLength != record.route.destinationLength ||
           header.type != record.route.type || header.protocol != record.route.protocol ||
           (!header.viaGateway && (record.route.hasGateway || record.route.nexthop != 0)))) {
        __builtin_trap();
      }
      tables.Apply(record);
    }
    message = mnl_nlmsg_next(message, &left);
  }
  tables.TakeDirty(&dirty);
  for (int index : dirty) tables.SummaryOf(index);
  (void)tables.State();
  // In a buffer of whole messages the walk reaches the end.
  if (whole && left > 0) __builtin_trap();
  return 0;
}
