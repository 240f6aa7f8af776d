// SPDX-License-Identifier: MIT
// The ethtool family resolved by name, then its link-modes dump read for speeds.
#include "platform/netlink/device/ethtool_speeds.h"

#include <libmnl/libmnl.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <cerrno>
#include <cstring>

#include "platform/netlink/wire/rtnl_dump.h"

namespace tarnwick::netlink {
namespace {

// A request header with its genetlink header; the caller adds attributes.
nlmsghdr* PutGenericHeader(void* buffer, std::uint16_t type, std::uint16_t flags,
                           std::uint32_t sequence, std::uint8_t command, std::uint8_t version) {
  // The put calls here write without checking for room, so the buffer must be zeroed, aligned and
  // large enough. The family request, for instance, takes 16 + 4 bytes of headers and 12 for the
  // name attribute: 32 of its 128.
  nlmsghdr* request = mnl_nlmsg_put_header(buffer);
  request->nlmsg_type = type;
  request->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
  request->nlmsg_seq = sequence;
  auto* header = static_cast<genlmsghdr*>(mnl_nlmsg_put_extra_header(request, sizeof(genlmsghdr)));
  header->cmd = command;
  header->version = version;
  return request;
}

// The genetlink command of a message, or -1 when it has no header.
int CommandOf(const nlmsghdr* message) {
  // Since cmd is an unsigned byte, -1 equals no command, and a message too short for the header
  // fails the callers' comparisons.
  if (mnl_nlmsg_get_payload_len(message) < sizeof(genlmsghdr)) return -1;
  return static_cast<const genlmsghdr*>(mnl_nlmsg_get_payload(message))->cmd;
}

// The first attribute of type `type` among the `length` bytes of
// attributes at `first`, if it is valid as `kind`.
const nlattr* FindIn(const void* first, int length, std::uint16_t type, mnl_attr_data_type kind) {
  for (auto* attribute = static_cast<const nlattr*>(first); mnl_attr_ok(attribute, length);
       attribute = mnl_attr_next(attribute)) {
    // Taken off before the loop steps on, while `attribute` still points at this one. A last
    // attribute without padding can push the count below zero (6 bytes left, nla_len 6, aligned to
    // 8: -2), which is why `length` is signed; mnl_attr_ok then ends the loop.
    length -= static_cast<int>(MNL_ALIGN(attribute->nla_len));
    // mnl_attr_get_type masks off the nested and byte-order flags, so a nest matches whether or
    // not its flag is set.
    if (mnl_attr_get_type(attribute) != type) continue;
    // The first match decides: if it is malformed, a later duplicate is not tried.
    return mnl_attr_validate(attribute, kind) < 0 ? nullptr : attribute;
  }
  return nullptr;
}

// An attribute at the top of a genetlink message.
const nlattr* Find(const nlmsghdr* message, std::uint16_t type, mnl_attr_data_type kind) {
  const auto* first =
      static_cast<const std::uint8_t*>(mnl_nlmsg_get_payload_offset(message, sizeof(genlmsghdr)));
  const auto* tail = static_cast<const std::uint8_t*>(mnl_nlmsg_get_payload_tail(message));
  if (tail < first) return nullptr;
  return FindIn(first, static_cast<int>(tail - first), type, kind);
}

// An attribute inside a nest (validated as one).
const nlattr* FindNested(const nlattr* nest, std::uint16_t type, mnl_attr_data_type kind) {
  return FindIn(mnl_attr_get_payload(nest), static_cast<int>(mnl_attr_get_payload_len(nest)), type,
                kind);
}

}  // namespace

EthtoolSpeeds::EthtoolSpeeds() {
  // A null transport makes ResolveFamily answer ENOENT, just as for a kernel without the family.
  if (OpenGenericTransport(&transport_) != 0) transport_.reset();
}

EthtoolSpeeds::EthtoolSpeeds(std::unique_ptr<NetlinkTransport> transport)
    : transport_(std::move(transport)) {}

EthtoolSpeeds::~EthtoolSpeeds() = default;

int EthtoolSpeeds::ResolveFamily() {
  // With no transport family_ stays 0, so Dump always stops here and never dereferences the null
  // pointer.
  if (missing_ || !transport_) return ENOENT;
  alignas(nlmsghdr) std::uint8_t buffer[128];
  std::memset(buffer, 0, sizeof buffer);
  // The controller's id is fixed, so it can be asked before any other family is known. A single
  // reply has no NLMSG_DONE behind it; the requested ACK marks the end.
  nlmsghdr* request =
      PutGenericHeader(buffer, GENL_ID_CTRL, NLM_F_ACK, ++sequence_, CTRL_CMD_GETFAMILY, 1);
  mnl_attr_put_strz(request, CTRL_ATTR_FAMILY_NAME, ETHTOOL_GENL_NAME);
  std::uint16_t family = 0;
  const int error = RunRequest(*transport_, request, [&](const nlmsghdr* message) {
    if (message->nlmsg_type != GENL_ID_CTRL || CommandOf(message) != CTRL_CMD_NEWFAMILY) return;
    const nlattr* name = Find(message, CTRL_ATTR_FAMILY_NAME, MNL_TYPE_NUL_STRING);
    const nlattr* id = Find(message, CTRL_ATTR_FAMILY_ID, MNL_TYPE_U16);
    if (name && id && std::strcmp(mnl_attr_get_str(name), ETHTOOL_GENL_NAME) == 0) {
      family = mnl_attr_get_u16(id);
    }
  });
  // Success without a usable reply leaves `family` at 0 and counts as missing too. Other errors
  // leave missing_ unset, so the next Dump asks again.
  if (error == ENOENT || (error == 0 && family == 0)) {
    missing_ = true;
    return ENOENT;
  }
  if (error) return error;
  family_ = family;
  return 0;
}

int EthtoolSpeeds::Dump(SpeedTable* out) {
  out->clear();
  if (family_ == 0) {
    if (int error = ResolveFamily()) return error;
  }
  alignas(nlmsghdr) std::uint8_t buffer[128];
  std::memset(buffer, 0, sizeof buffer);
  // The header nest names no device, so the dump covers every interface.
  nlmsghdr* request = PutGenericHeader(buffer, family_, NLM_F_DUMP, ++sequence_,
                                       ETHTOOL_MSG_LINKMODES_GET, ETHTOOL_GENL_VERSION);
  // Compact bit sets: the link-mode masks are not read, so keep them small.
  nlattr* header = mnl_attr_nest_start(request, ETHTOOL_A_LINKMODES_HEADER);
  mnl_attr_put_u32(request, ETHTOOL_A_HEADER_FLAGS, ETHTOOL_FLAG_COMPACT_BITSETS);
  // Closing the nest writes its final length, so it has to follow the attributes put inside.
  mnl_attr_nest_end(request, header);
  const int error = RunRequest(*transport_, request, [&](const nlmsghdr* message) {
    if (message->nlmsg_type != family_ || CommandOf(message) != ETHTOOL_MSG_LINKMODES_GET_REPLY) {
      return;
    }
    const nlattr* nest = Find(message, ETHTOOL_A_LINKMODES_HEADER, MNL_TYPE_NESTED);
    const nlattr* index = nest ? FindNested(nest, ETHTOOL_A_HEADER_DEV_INDEX, MNL_TYPE_U32) : nullptr;
    const nlattr* speed = Find(message, ETHTOOL_A_LINKMODES_SPEED, MNL_TYPE_U32);
    if (!index || !speed) return;
    const std::uint32_t ifindex = mnl_attr_get_u32(index);
    // Keeps the cast to int positive: 0x80000000 would turn negative, and 0 is no interface's
    // index.
    if (ifindex == 0 || ifindex > 0x7fffffffU) return;
    (*out)[static_cast<int>(ifindex)] = mnl_attr_get_u32(speed);
  });
  // Entries are stored as replies arrive, so a dump that fails midway would otherwise leave a
  // partial table.
  if (error) out->clear();
  return error;
}

}  // namespace tarnwick::netlink
