// SPDX-License-Identifier: MIT
// rtnetlink dumps and requests over libmnl.
#include "platform/netlink/wire/rtnl_dump.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/debug_output.h"
#include "platform/netlink/model/internet_routes.h"
#include "platform/netlink/wire/rtnl_parse.h"

namespace tarnwick::netlink {
namespace {

constexpr std::size_t kReceiveBufferSize = 64 * 1024;

int OnData(const nlmsghdr* message, void* data) {
  (*static_cast<const MessageHandler*>(data))(message);
  return MNL_CB_OK;
}

int OnNoop(const nlmsghdr*, void*) { return MNL_CB_OK; }

int OnError(const nlmsghdr* message, void*) {
  if (mnl_nlmsg_get_payload_len(message) < sizeof(nlmsgerr)) {
    errno = EBADMSG;
    return MNL_CB_ERROR;
  }
  const auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(message));
  if (error->error == 0) return MNL_CB_STOP;  // an acknowledgement
  errno = error->error < 0 ? -error->error : error->error;
  return MNL_CB_ERROR;
}

// NLMSG_DONE of a dump that failed in the kernel carries the negative errno.
int OnDone(const nlmsghdr* message, void*) {
  if (mnl_nlmsg_get_payload_len(message) >= sizeof(int)) {
    int status;
    std::memcpy(&status, mnl_nlmsg_get_payload(message), sizeof status);
    if (status < 0) {
      errno = -status;
      return MNL_CB_ERROR;
    }
  }
  return MNL_CB_STOP;
}

int OnOverrun(const nlmsghdr*, void*) {
  errno = EOVERFLOW;
  return MNL_CB_ERROR;
}

struct ControlCallbackTable {
  mnl_cb_t callbacks[NLMSG_MIN_TYPE] = {};
  ControlCallbackTable() {
    callbacks[NLMSG_NOOP] = OnNoop;
    callbacks[NLMSG_ERROR] = OnError;
    callbacks[NLMSG_DONE] = OnDone;
    callbacks[NLMSG_OVERRUN] = OnOverrun;
  }
};

// Filled once: lookups and the watch's thread dump at the same time, and
// libmnl only reads the table.
mnl_cb_t* ControlCallbacks() {
  static ControlCallbackTable table;
  return table.callbacks;
}

// Builds the dump request in `buffer` (large enough, suitably aligned).
nlmsghdr* PutRequest(void* buffer, std::uint32_t sequence, std::uint16_t type,
                     std::uint8_t family) {
  nlmsghdr* request = mnl_nlmsg_put_header(buffer);
  request->nlmsg_type = type;
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request->nlmsg_seq = sequence;
  switch (type) {
    case RTM_GETLINK: {
      auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(request, sizeof(ifinfomsg)));
      info->ifi_family = family;
      // No statistics are read, and filling them in (the IPv6 ones above
      // all) is most of what a link dump costs the kernel.
      mnl_attr_put_u32(request, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
      break;
    }
    case RTM_GETADDR: {
      auto* info = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(ifaddrmsg)));
      info->ifa_family = family;
      break;
    }
    case RTM_GETRULE: {
      auto* info =
          static_cast<fib_rule_hdr*>(mnl_nlmsg_put_extra_header(request, sizeof(fib_rule_hdr)));
      info->family = family;
      break;
    }
    case RTM_GETNEXTHOP: {
      auto* info = static_cast<nhmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(nhmsg)));
      info->nh_family = family;
      break;
    }
    default: {
      auto* info = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
      info->rtm_family = family;
      // Every table, every type: the internet rule reads blackhole, throw
      // and the like as well as unicast routes, and filters them itself.
      info->rtm_table = static_cast<std::uint8_t>(InternetRoutes::kDumpTable);
      info->rtm_type = InternetRoutes::kDumpType;
      break;
    }
  }
  return request;
}

// With `interrupted` null, a dump that the kernel marks interrupted ends at
// once with EINTR; otherwise it is read to its end, every message handed
// out, and *interrupted set.
int RunRequestInto(NetlinkTransport& transport, std::vector<std::uint8_t>& buffer,
                   const nlmsghdr* request, const MessageHandler& onMessage,
                   bool* interrupted = nullptr) {
  if (int error = transport.Send(request)) return error;
  const std::uint32_t sequence = request->nlmsg_seq;
  const std::uint32_t portId = transport.PortId();
  for (;;) {
    std::size_t received = 0;
    std::uint32_t sender = 0;
    if (int error = transport.Receive(buffer.data(), buffer.size(), &received, &sender, true)) {
      return error;
    }
    if (sender != 0) {
      kernel::Diagnostic("ignored a datagram from port " + std::to_string(sender) +
                         " during a dump: not from the kernel");
      continue;
    }
    // Every message of a dump reply carries our sequence number and port id.
    // (libmnl lets a zero through for either; we do not.)
    if (!WholeMessages(buffer.data(), received)) return EPROTO;
    int left = static_cast<int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); MessageFits(message, left);
         message = mnl_nlmsg_next(message, &left)) {
      if (message->nlmsg_seq != sequence || message->nlmsg_pid != portId) {
        kernel::Diagnostic("a dump failed: a message with another sequence number or port id");
        return EPROTO;
      }
      if (interrupted && (message->nlmsg_flags & NLM_F_DUMP_INTR)) {
        *interrupted = true;
        message->nlmsg_flags &= static_cast<std::uint16_t>(~NLM_F_DUMP_INTR);
      }
    }
    // Dispatches data and control messages; an NLM_F_DUMP_INTR flag gives EINTR.
    errno = 0;
    const int result = mnl_cb_run2(buffer.data(), received, sequence, portId, OnData,
                                   const_cast<MessageHandler*>(&onMessage), ControlCallbacks(),
                                   NLMSG_MIN_TYPE);
    if (result == MNL_CB_STOP) return 0;
    if (result < 0) return errno ? errno : EPROTO;
  }
}

int RunDumpInto(NetlinkTransport& transport, std::vector<std::uint8_t>& buffer,
                std::uint32_t sequence, std::uint16_t type, std::uint8_t family,
                const MessageHandler& onMessage, bool* interrupted = nullptr) {
  alignas(nlmsghdr) std::uint8_t requestBuffer[256];
  std::memset(requestBuffer, 0, sizeof requestBuffer);
  return RunRequestInto(transport, buffer, PutRequest(requestBuffer, sequence, type, family),
                        onMessage, interrupted);
}

}  // namespace

int RunDump(NetlinkTransport& transport, std::uint32_t sequence, std::uint16_t type,
            std::uint8_t family, const MessageHandler& onMessage) {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  return RunDumpInto(transport, buffer, sequence, type, family, onMessage);
}

int RunRequest(NetlinkTransport& transport, const nlmsghdr* request,
               const MessageHandler& onMessage) {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  return RunRequestInto(transport, buffer, request, onMessage);
}

int RunDumpToEnd(NetlinkTransport& transport, std::uint32_t sequence, std::uint16_t type,
                 std::uint8_t family, const MessageHandler& onMessage, bool* interrupted) {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  *interrupted = false;
  return RunDumpInto(transport, buffer, sequence, type, family, onMessage, interrupted);
}

int RunRouteDumpThrough(NetlinkTransport& transport, std::uint32_t sequence, int link,
                        std::uint8_t family, std::uint32_t table,
                        const MessageHandler& onMessage, bool* interrupted) {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  alignas(nlmsghdr) std::uint8_t requestBuffer[256];
  std::memset(requestBuffer, 0, sizeof requestBuffer);
  nlmsghdr* request = PutRequest(requestBuffer, sequence, RTM_GETROUTE, family);
  auto* info = static_cast<rtmsg*>(mnl_nlmsg_get_payload(request));
  info->rtm_table = static_cast<std::uint8_t>(table < 256 ? table : RT_TABLE_UNSPEC);
  mnl_attr_put_u32(request, RTA_TABLE, table);
  mnl_attr_put_u32(request, RTA_OIF, static_cast<std::uint32_t>(link));
  *interrupted = false;
  return RunRequestInto(transport, buffer, request, onMessage, interrupted);
}

}  // namespace tarnwick::netlink
