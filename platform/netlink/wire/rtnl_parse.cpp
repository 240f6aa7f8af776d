// SPDX-License-Identifier: MIT
// Validating and reading rtnetlink link, address, route, rule and nexthop
// messages into records.
#include "platform/netlink/wire/rtnl_parse.h"

#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/fib_rules.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/ipv6.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <tuple>

namespace tarnwick::netlink {
namespace {

// Turns single rtnetlink messages into records in two steps. A libmnl callback files the
// attributes that pass validation in a table indexed by type, then a Read function copies the
// fixed header and the table's entries into the caller's record. ParseMessage picks the reader by
// message type and passes on why a message was refused, while the single-type Parse functions give
// just true or false. PeekRouteHeader walks the attributes itself, without a table. A refused
// message may leave the record partly written, so what a reader filled in counts only after
// success.
constexpr std::uint32_t kForever = 0xFFFFFFFF;  // the kernel's infinite address lifetime

// mnl_attr_parse callback data: a table of attributes by type, filled only
// with attributes that passed validation.
template <int kMax>
struct AttributeTable {
  // A null entry means absent, of the wrong form or not listed in the expectations; readers cannot
  // tell these apart. The pointers lead into the message and are valid only as long as its buffer.
  const nlattr* at[kMax + 1] = {};
};

// Expected type per attribute; MNL_TYPE_UNSPEC entries are not read.
struct Expectation {
  int type;
  mnl_attr_data_type dataType;
  std::size_t length;  // for MNL_TYPE_BINARY with a fixed length, else 0
};

template <int kMax, std::size_t kCount>
int Collect(const nlattr* attribute, AttributeTable<kMax>* table,
            const Expectation (&expectations)[kCount]) {
  const int type = mnl_attr_get_type(attribute);
  // A type above kMax would index past the table, so it is passed over. MNL_CB_OK lets the parse
  // go on, and attributes of a newer kernel do not cost the message.
  if (mnl_attr_type_valid(attribute, kMax) < 0) return MNL_CB_OK;
  for (const Expectation& e : expectations) {
    if (e.type != type) continue;
    const int valid = e.length ? mnl_attr_validate2(attribute, e.dataType, e.length)
                               : mnl_attr_validate(attribute, e.dataType);
    // An attribute that fails validation is left out without failing the message. If a type comes
    // twice, the later valid one replaces the earlier.
    if (valid >= 0) table->at[type] = attribute;
    break;
  }
  return MNL_CB_OK;
}

constexpr Expectation kLinkAttributes[] = {
    {IFLA_IFNAME, MNL_TYPE_NUL_STRING, 0},
    {IFLA_LINKINFO, MNL_TYPE_NESTED, 0},
    {IFLA_MASTER, MNL_TYPE_U32, 0},
    {IFLA_GROUP, MNL_TYPE_U32, 0},
    {IFLA_LINK_NETNSID, MNL_TYPE_U32, 0},
    {IFLA_AF_SPEC, MNL_TYPE_NESTED, 0},
};
constexpr Expectation kInet6Attributes[] = {
    {IFLA_INET6_CONF, MNL_TYPE_BINARY, 0},
    {IFLA_INET6_ADDR_GEN_MODE, MNL_TYPE_U8, 0},
};
constexpr Expectation kLinkInfoAttributes[] = {
    {IFLA_INFO_KIND, MNL_TYPE_NUL_STRING, 0},
};
// IFA_ADDRESS and IFA_LOCAL have no length here, as it depends on the family in the header;
// ReadAddress checks it. IFA_CACHEINFO is checked here, so it can be copied out whole.
constexpr Expectation kAddressAttributes[] = {
    {IFA_ADDRESS, MNL_TYPE_BINARY, 0},
    {IFA_LOCAL, MNL_TYPE_BINARY, 0},
    {IFA_FLAGS, MNL_TYPE_U32, 0},
    {IFA_CACHEINFO, MNL_TYPE_BINARY, sizeof(ifa_cacheinfo)},
    {IFA_PROTO, MNL_TYPE_U8, 0},
};
constexpr Expectation kRouteAttributes[] = {
    {RTA_TABLE, MNL_TYPE_U32, 0},
    {RTA_OIF, MNL_TYPE_U32, 0},
    {RTA_MULTIPATH, MNL_TYPE_BINARY, 0},
    {RTA_DST, MNL_TYPE_BINARY, 0},
    {RTA_PRIORITY, MNL_TYPE_U32, 0},
    {RTA_NH_ID, MNL_TYPE_U32, 0},
    {RTA_GATEWAY, MNL_TYPE_BINARY, 0},
    {RTA_PREFSRC, MNL_TYPE_BINARY, 0},
};
constexpr Expectation kNexthopAttributes[] = {
    {NHA_ID, MNL_TYPE_U32, 0},
    {NHA_GROUP, MNL_TYPE_BINARY, 0},
    {NHA_BLACKHOLE, MNL_TYPE_FLAG, 0},
    {NHA_OIF, MNL_TYPE_U32, 0},
};

int LinkAttribute(const nlattr* attribute, void* data) {
  return Collect(attribute, static_cast<AttributeTable<IFLA_MAX>*>(data), kLinkAttributes);
}
int Inet6Attribute(const nlattr* attribute, void* data) {
  return Collect(attribute, static_cast<AttributeTable<IFLA_INET6_MAX>*>(data), kInet6Attributes);
}

// IFLA_AF_SPEC holds one nest per family: IPv6's says whether the kernel
// makes the link a link-local address.
struct Inet6Settings {
  const nlattr* inet6 = nullptr;
};
int AfSpecAttribute(const nlattr* attribute, void* data) {
  if (mnl_attr_get_type(attribute) == AF_INET6 &&
      mnl_attr_validate(attribute, MNL_TYPE_NESTED) >= 0) {
    static_cast<Inet6Settings*>(data)->inet6 = attribute;
  }
  return MNL_CB_OK;
}

bool MakesLinkLocal(const nlattr* afSpec, std::uint16_t arpType) {
  // True needs an Ethernet-type link with an IPv6 nest and a disable_ipv6 setting of 0. A missing
  // generation mode does not count against the link; a missing or short settings array does.
  if (!afSpec || arpType != ARPHRD_ETHER) return false;
  Inet6Settings settings;
  if (mnl_attr_parse_nested(afSpec, AfSpecAttribute, &settings) < 0 || !settings.inet6) {
    return false;  // no IPv6 on the link
  }
  AttributeTable<IFLA_INET6_MAX> inet6;
  if (mnl_attr_parse_nested(settings.inet6, Inet6Attribute, &inet6) < 0) return false;
  if (inet6.at[IFLA_INET6_ADDR_GEN_MODE] &&
      mnl_attr_get_u8(inet6.at[IFLA_INET6_ADDR_GEN_MODE]) == IN6_ADDR_GEN_MODE_NONE) {
    return false;
  }
  if (const nlattr* conf = inet6.at[IFLA_INET6_CONF]) {
    // One s32 per DEVCONF_* setting, in that order.
    if (mnl_attr_get_payload_len(conf) < (DEVCONF_DISABLE_IPV6 + 1) * sizeof(std::int32_t)) {
      // Setting n takes the bytes from n * 4 up to (n + 1) * 4, so an array that ends before
      // disable_ipv6 cannot tell whether IPv6 is on.
      return false;
    }
    std::int32_t disabled;
    std::memcpy(&disabled,
                static_cast<const std::uint8_t*>(mnl_attr_get_payload(conf)) +
                    DEVCONF_DISABLE_IPV6 * sizeof(std::int32_t),
                sizeof disabled);
    return disabled == 0;
  }
  return false;
}

int LinkInfoAttribute(const nlattr* attribute, void* data) {
  return Collect(attribute, static_cast<AttributeTable<IFLA_INFO_MAX>*>(data),
                 kLinkInfoAttributes);
}
int AddressAttribute(const nlattr* attribute, void* data) {
  return Collect(attribute, static_cast<AttributeTable<IFA_MAX>*>(data), kAddressAttributes);
}
int RouteAttribute(const nlattr* attribute, void* data) {
  return Collect(attribute, static_cast<AttributeTable<RTA_MAX>*>(data), kRouteAttributes);
}
int NexthopAttribute(const nlattr* attribute, void* data) {
  return Collect(attribute, static_cast<AttributeTable<NHA_MAX>*>(data), kNexthopAttributes);
}

// A rule's attributes, and how many it has that this reader does not know
// (selectors of newer kernels, which make a rule narrower).
struct RuleAttributes {
  AttributeTable<FRA_MAX> table;
  int unknown = 0;
};

// FRA_PAD is listed so that RuleAttribute does not count it as unknown. A selector added to
// ReadRule needs an entry here as well, or it is counted as unknown and missing from the table.
constexpr Expectation kRuleAttributes[] = {
    {FRA_DST, MNL_TYPE_BINARY, 0},        {FRA_SRC, MNL_TYPE_BINARY, 0},
    {FRA_IIFNAME, MNL_TYPE_NUL_STRING, 0}, {FRA_OIFNAME, MNL_TYPE_NUL_STRING, 0},
    {FRA_GOTO, MNL_TYPE_U32, 0},          {FRA_PRIORITY, MNL_TYPE_U32, 0},
    {FRA_FWMARK, MNL_TYPE_U32, 0},        {FRA_FWMASK, MNL_TYPE_U32, 0},
    {FRA_FLOW, MNL_TYPE_U32, 0},          {FRA_TUN_ID, MNL_TYPE_U64, 0},
    {FRA_SUPPRESS_IFGROUP, MNL_TYPE_U32, 0}, {FRA_SUPPRESS_PREFIXLEN, MNL_TYPE_U32, 0},
    {FRA_TABLE, MNL_TYPE_U32, 0},         {FRA_L3MDEV, MNL_TYPE_U8, 0},
    {FRA_UID_RANGE, MNL_TYPE_BINARY, 0},  {FRA_PROTOCOL, MNL_TYPE_U8, 0},
    {FRA_IP_PROTO, MNL_TYPE_U8, 0},       {FRA_SPORT_RANGE, MNL_TYPE_BINARY, 0},
    {FRA_DPORT_RANGE, MNL_TYPE_BINARY, 0}, {FRA_PAD, MNL_TYPE_UNSPEC, 0},
};

int RuleAttribute(const nlattr* attribute, void* data) {
  auto* rule = static_cast<RuleAttributes*>(data);
  const int type = mnl_attr_get_type(attribute);
  bool known = false;
  for (const Expectation& e : kRuleAttributes) known = known || e.type == type;
  if (!known) {
    ++rule->unknown;
    return MNL_CB_OK;
  }
  return Collect(attribute, &rule->table, kRuleAttributes);
}

bool HasHeader(const nlmsghdr* message, std::size_t header) {
  // This test must come first: the payload length is nlmsg_len less the header, an unsigned
  // subtraction that would wrap to a huge value for a shorter message.
  return message->nlmsg_len >= NLMSG_HDRLEN &&
         mnl_nlmsg_get_payload_len(message) >= header;
}

}  // namespace

bool MessageFits(const nlmsghdr* message, int left) {
  // The order matters: nlmsg_len may be read only once a full header is known to be left, and the
  // same test rules out a negative left before the cast to unsigned.
  return left >= static_cast<int>(NLMSG_HDRLEN) && message->nlmsg_len >= NLMSG_HDRLEN &&
         message->nlmsg_len <= static_cast<unsigned>(left);
}

bool WholeMessages(const void* data, std::size_t size) {
  // The walk counts in int. A larger size could turn negative in the cast, the loop would not run
  // and the data would pass as whole.
  if (size > static_cast<std::size_t>(INT32_MAX)) return false;
  int left = static_cast<int>(size);
  // mnl_nlmsg_next moves on by the length rounded up to 4. Of 38 bytes holding messages of 20 and
  // 18, left goes 38, 18, -2, and the result is true; 22 bytes with one message of 20 leave 2, too
  // few for a header, so false. Empty data counts as whole.
  for (auto* message = static_cast<const nlmsghdr*>(data); left > 0;
       message = mnl_nlmsg_next(message, &left)) {
    if (!MessageFits(message, left)) return false;
  }
  return true;
}

namespace {

// Each reader gives nullptr for a record, or why the message is refused.
const char* ReadLink(const nlmsghdr* message, LinkRecord* out) {
  if (!HasHeader(message, sizeof(ifinfomsg))) return "shorter than its header";
  const auto* info = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message));
  AttributeTable<IFLA_MAX> table;
  if (mnl_attr_parse(message, sizeof(ifinfomsg), LinkAttribute, &table) < 0) {
    return "bad attributes";
  }
  out->index = info->ifi_index;
  out->family = info->ifi_family;
  out->arpType = info->ifi_type;
  out->flags = info->ifi_flags;
  out->name = table.at[IFLA_IFNAME] ? mnl_attr_get_str(table.at[IFLA_IFNAME]) : "";
  out->master =
      table.at[IFLA_MASTER] ? static_cast<int>(mnl_attr_get_u32(table.at[IFLA_MASTER])) : 0;
  // The attribute's presence is what counts: its value is a namespace id, for which 0 is valid.
  out->peerElsewhere = table.at[IFLA_LINK_NETNSID] != nullptr;
  out->linkLocalComing = MakesLinkLocal(table.at[IFLA_AF_SPEC], info->ifi_type);
  out->group = table.at[IFLA_GROUP] ? mnl_attr_get_u32(table.at[IFLA_GROUP]) : 0;
  out->kind.clear();
  if (table.at[IFLA_LINKINFO]) {
    AttributeTable<IFLA_INFO_MAX> nested;
    // A nest that cannot be read leaves the kind empty, and the link is still accepted.
    if (mnl_attr_parse_nested(table.at[IFLA_LINKINFO], LinkInfoAttribute, &nested) >= 0 &&
        nested.at[IFLA_INFO_KIND]) {
      out->kind = mnl_attr_get_str(nested.at[IFLA_INFO_KIND]);
    }
  }
  if (out->index <= 0) return "no interface index";
  // A link that is gone is known by its index alone.
  if (out->name.empty() && message->nlmsg_type != RTM_DELLINK) return "no valid name";
  return nullptr;
}

const char* ReadAddress(const nlmsghdr* message, AddressRecord* out) {
  if (!HasHeader(message, sizeof(ifaddrmsg))) return "shorter than its header";
  const auto* info = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(message));
  std::size_t length;
  if (info->ifa_family == AF_INET) {
    length = 4;
  } else if (info->ifa_family == AF_INET6) {
    length = 16;
  } else {
    return "an address family other than IPv4 and IPv6";
  }
  AttributeTable<IFA_MAX> table;
  if (mnl_attr_parse(message, sizeof(ifaddrmsg), AddressAttribute, &table) < 0) {
    return "bad attributes";
  }
  // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the same, or
  // the peer's on a point-to-point link.
  const nlattr* address = table.at[IFA_LOCAL];
  // An IFA_LOCAL of the wrong length is treated like a missing one: IFA_ADDRESS gets its turn and
  // is held to the same length.
  if (!address || mnl_attr_get_payload_len(address) != length) address = table.at[IFA_ADDRESS];
  if (!address || mnl_attr_get_payload_len(address) != length) {
    return "no address of its family's length";
  }
  // A /33 is refused for IPv4, where 4 * 8 gives 32, but taken for IPv6, where the limit is 128.
  if (info->ifa_prefixlen > length * 8) return "a prefix longer than the address";

  out->index = static_cast<int>(info->ifa_index);
  out->family = info->ifa_family;
  out->prefixLength = info->ifa_prefixlen;
  out->scope = info->ifa_scope;
  // ifa_flags has just 8 bits; IFA_FLAGS carries the full 32 and is preferred when present.
  out->flags = table.at[IFA_FLAGS] ? mnl_attr_get_u32(table.at[IFA_FLAGS]) : info->ifa_flags;
  out->address.fill(0);
  std::memcpy(out->address.data(), mnl_attr_get_payload(address), length);
  out->peer.fill(0);
  out->hasPeer = false;
  // A peer needs an IFA_ADDRESS whose bytes differ from the address already copied. Equal
  // IFA_LOCAL and IFA_ADDRESS thus give none, and neither does an address that itself came from
  // IFA_ADDRESS.
  if (const nlattr* peer = table.at[IFA_ADDRESS];
      peer && peer != address && mnl_attr_get_payload_len(peer) == length &&
      std::memcmp(mnl_attr_get_payload(peer), out->address.data(), length) != 0) {
    std::memcpy(out->peer.data(), mnl_attr_get_payload(peer), length);
    out->hasPeer = true;
  }
  // Without IFA_CACHEINFO the lifetime counts as endless and created stays 0.
  out->finiteLifetime = false;
  out->created = 0;
  if (table.at[IFA_CACHEINFO]) {
    ifa_cacheinfo cache;
    std::memcpy(&cache, mnl_attr_get_payload(table.at[IFA_CACHEINFO]), sizeof cache);
    out->finiteLifetime = cache.ifa_valid != kForever;
    out->created = cache.cstamp;
  }
  out->protocol = table.at[IFA_PROTO] ? mnl_attr_get_u8(table.at[IFA_PROTO]) : 0;
  // ifa_index is unsigned: a value above the int range comes out negative and is refused here
  // along with 0.
  return out->index > 0 ? nullptr : "no interface index";
}

const char* ReadRoute(const nlmsghdr* message, RouteRecord* out) {
  if (!HasHeader(message, sizeof(rtmsg))) return "shorter than its header";
  const auto* info = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  AttributeTable<RTA_MAX> table;
  if (mnl_attr_parse(message, sizeof(rtmsg), RouteAttribute, &table) < 0) {
    return "bad attributes";
  }
  out->family = info->rtm_family;
  out->destinationLength = info->rtm_dst_len;
  out->type = info->rtm_type;
  out->tos = info->rtm_tos;
  out->scope = info->rtm_scope;
  // rtm_table holds 8 bits, so a table such as 1000 can be told from RTA_TABLE alone; the header
  // field is the fallback.
  out->table = table.at[RTA_TABLE] ? mnl_attr_get_u32(table.at[RTA_TABLE]) : info->rtm_table;
  out->priority = table.at[RTA_PRIORITY] ? mnl_attr_get_u32(table.at[RTA_PRIORITY]) : 0;
  out->nexthop = table.at[RTA_NH_ID] ? mnl_attr_get_u32(table.at[RTA_NH_ID]) : 0;
  out->protocol = info->rtm_protocol;
  for (auto [type, bytes, held] : {std::tuple(RTA_GATEWAY, &out->gateway, &out->hasGateway),
                                    std::tuple(RTA_PREFSRC, &out->source, &out->hasSource)}) {
    // Bytes and flag are reset before the attribute is looked at, so an absent one leaves nothing
    // of an earlier message in the record.
    bytes->fill(0);
    *held = false;
    if (const nlattr* attribute = table.at[type]) {
      const std::size_t length = mnl_attr_get_payload_len(attribute);
      if (length != 4 && length != 16) return "a gateway or source that is no address";
      std::memcpy(bytes->data(), mnl_attr_get_payload(attribute), length);
      *held = true;
    }
  }
  out->destination.fill(0);
  if (const nlattr* destination = table.at[RTA_DST]) {
    const std::size_t length = mnl_attr_get_payload_len(destination);
    if (length > out->destination.size()) return "a destination longer than an address";
    std::memcpy(out->destination.data(), mnl_attr_get_payload(destination), length);
  }
  out->outputInterfaces.clear();
  if (table.at[RTA_OIF]) {
    out->outputInterfaces.push_back(static_cast<int>(mnl_attr_get_u32(table.at[RTA_OIF])));
  }
  if (const nlattr* multipath = table.at[RTA_MULTIPATH]) {
    // An array of rtnexthop records, each followed by its own attributes.
    const auto* at = static_cast<const std::uint8_t*>(mnl_attr_get_payload(multipath));
    std::size_t left = mnl_attr_get_payload_len(multipath);
    // Two hops of 16 bytes, each an 8-byte rtnexthop and 8 bytes of attributes, start with left at
    // 32. The first adds its interface and leaves 16; the second adds its own, and as its step of
    // 16 uses up the rest the loop ends.
    while (left >= sizeof(rtnexthop)) {
      rtnexthop hop;
      std::memcpy(&hop, at, sizeof hop);
      // A length of 0 would keep the walk from advancing, and one beyond left would run out of the
      // payload. The walk ends there, and the hops read so far stay in the record.
      if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > left) break;
      out->outputInterfaces.push_back(hop.rtnh_ifindex);
      const std::size_t step = RTNH_ALIGN(hop.rtnh_len);
      // left is unsigned, and the padded step can exceed it: a last hop of 13 bytes with 13 left
      // has a step of 16. Stopping here keeps the subtraction from wrapping.
      if (step >= left) break;
      at += step;
      left -= step;
    }
  }
  return nullptr;
}

// An address selector of a rule: its bytes, at most an IPv6 address.
bool CopyAddress(const nlattr* attribute, std::array<std::uint8_t, 16>* out) {
  out->fill(0);
  // An absent selector succeeds with zero bytes; false is kept for one too long to copy.
  if (!attribute) return true;
  const std::size_t length = mnl_attr_get_payload_len(attribute);
  if (length > out->size()) return false;
  std::memcpy(out->data(), mnl_attr_get_payload(attribute), length);
  return true;
}

const char* ReadRule(const nlmsghdr* message, RuleRecord* out) {
  if (!HasHeader(message, sizeof(fib_rule_hdr))) return "shorter than its header";
  const auto* info = static_cast<const fib_rule_hdr*>(mnl_nlmsg_get_payload(message));
  RuleAttributes attributes;
  if (mnl_attr_parse(message, sizeof(fib_rule_hdr), RuleAttribute, &attributes) < 0) {
    return "bad attributes";
  }
  const auto& at = attributes.table.at;
  const auto u32 = [&](int type, std::uint32_t otherwise) {
    return at[type] ? mnl_attr_get_u32(at[type]) : otherwise;
  };
  out->family = info->family;
  out->priority = u32(FRA_PRIORITY, 0);
  out->action = info->action;
  out->table = u32(FRA_TABLE, info->table);
  out->invert = (info->flags & FIB_RULE_INVERT) != 0;
  out->fwmark = u32(FRA_FWMARK, 0);
  // A mark without a mask gets the full one: fwmark 0x10 alone gives 0xFFFFFFFF, and neither gives
  // 0. fwmark must be read before this line.
  out->fwmask = u32(FRA_FWMASK, out->fwmark ? 0xFFFFFFFF : 0);
  // The default becomes -1 in the signed value. 0 cannot mean absent here, since suppressing
  // prefix length 0 is a real setting that passes over default routes.
  out->suppressPrefixLength = static_cast<std::int32_t>(u32(FRA_SUPPRESS_PREFIXLEN, 0xFFFFFFFF));
  out->suppressGroup = static_cast<std::int32_t>(u32(FRA_SUPPRESS_IFGROUP, 0xFFFFFFFF));
  out->gotoTarget = u32(FRA_GOTO, 0);
  out->sourceLength = info->src_len;
  out->destinationLength = info->dst_len;
  if (!CopyAddress(at[FRA_SRC], &out->source) || !CopyAddress(at[FRA_DST], &out->destination)) {
    return "an address longer than IPv6's";
  }
  out->tos = info->tos;
  out->inputInterface = at[FRA_IIFNAME] ? mnl_attr_get_str(at[FRA_IIFNAME]) : "";
  out->outputInterface = at[FRA_OIFNAME] ? mnl_attr_get_str(at[FRA_OIFNAME]) : "";
  out->l3mdev = at[FRA_L3MDEV] && mnl_attr_get_u8(at[FRA_L3MDEV]) != 0;
  out->uidRange = at[FRA_UID_RANGE] != nullptr;
  out->ipProtocol = at[FRA_IP_PROTO] ? mnl_attr_get_u8(at[FRA_IP_PROTO]) : 0;
  out->portRanges = at[FRA_SPORT_RANGE] || at[FRA_DPORT_RANGE];
  out->tunnelId = at[FRA_TUN_ID] ? mnl_attr_get_u64(at[FRA_TUN_ID]) : 0;
  out->otherSelectors = attributes.unknown;
  return nullptr;
}

const char* ReadNexthop(const nlmsghdr* message, NexthopRecord* out) {
  if (!HasHeader(message, sizeof(nhmsg))) return "shorter than its header";
  const auto* info = static_cast<const nhmsg*>(mnl_nlmsg_get_payload(message));
  AttributeTable<NHA_MAX> table;
  if (mnl_attr_parse(message, sizeof(nhmsg), NexthopAttribute, &table) < 0) {
    return "bad attributes";
  }
  out->family = info->nh_family;
  out->id = table.at[NHA_ID] ? mnl_attr_get_u32(table.at[NHA_ID]) : 0;
  out->outputInterface =
      table.at[NHA_OIF] ? static_cast<int>(mnl_attr_get_u32(table.at[NHA_OIF])) : 0;
  out->blackhole = table.at[NHA_BLACKHOLE] != nullptr;
  out->group.clear();
  if (const nlattr* group = table.at[NHA_GROUP]) {
    const std::size_t length = mnl_attr_get_payload_len(group);
    // Entries are 8 bytes: a group of 16 gives two ids, one of 20 leaves 4 over and is refused.
    // The weights are not kept.
    if (length % sizeof(nexthop_grp) != 0) return "a group of partial entries";
    const auto* at = static_cast<const std::uint8_t*>(mnl_attr_get_payload(group));
    for (std::size_t offset = 0; offset < length; offset += sizeof(nexthop_grp)) {
      nexthop_grp member;
      std::memcpy(&member, at + offset, sizeof member);
      out->group.push_back(member.id);
    }
  }
  // Id 0 covers both an absent NHA_ID and one that holds 0. ReadRoute uses 0 for a route without a
  // nexthop object, so no record may carry it.
  return out->id != 0 ? nullptr : "no nexthop id";
}

}  // namespace

// The kind and the deleted, replace and append flags are set for a malformed message too, so the
// caller can still tell what was refused. For kOtherType, out is not touched. why may be null and
// is written only with kMalformed.
ParseResult ParseMessage(const nlmsghdr* message, RtnlRecord* out, const char** why) {
  const char* refused;
  switch (message->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
      out->kind = RtnlRecord::Kind::kLink;
      refused = ReadLink(message, &out->link);
      break;
    case RTM_NEWADDR:
    case RTM_DELADDR:
      out->kind = RtnlRecord::Kind::kAddress;
      refused = ReadAddress(message, &out->address);
      break;
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
      out->kind = RtnlRecord::Kind::kRoute;
      refused = ReadRoute(message, &out->route);
      break;
    case RTM_NEWRULE:
    case RTM_DELRULE:
      out->kind = RtnlRecord::Kind::kRule;
      refused = ReadRule(message, &out->rule);
      break;
    case RTM_NEWNEXTHOP:
    case RTM_DELNEXTHOP:
      out->kind = RtnlRecord::Kind::kNexthop;
      refused = ReadNexthop(message, &out->nexthop);
      break;
    default:
      return ParseResult::kOtherType;
  }
  out->deleted = message->nlmsg_type == RTM_DELLINK || message->nlmsg_type == RTM_DELADDR ||
                 message->nlmsg_type == RTM_DELROUTE || message->nlmsg_type == RTM_DELRULE ||
                 message->nlmsg_type == RTM_DELNEXTHOP;
  // On a deletion the bit of NLM_F_REPLACE means something else (NLM_F_NONREC), so the flags are
  // read just for new objects.
  out->replace = !out->deleted && (message->nlmsg_flags & NLM_F_REPLACE) != 0;
  out->append = !out->deleted && (message->nlmsg_flags & NLM_F_APPEND) != 0;
  if (!refused) return ParseResult::kRecord;
  if (why) *why = refused;
  return ParseResult::kMalformed;
}

// A cheaper look at a route than ReadRoute. False means that the message is no route, is too short
// or has an attribute that does not fit; out may then be partly filled and must not be used.
bool PeekRouteHeader(const nlmsghdr* message, RouteHeader* out) {
  if (message->nlmsg_type != RTM_NEWROUTE && message->nlmsg_type != RTM_DELROUTE) return false;
  if (!HasHeader(message, sizeof(rtmsg))) return false;
  const auto* info = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  out->family = info->rtm_family;
  out->destinationLength = info->rtm_dst_len;
  out->type = info->rtm_type;
  out->protocol = info->rtm_protocol;
  out->viaGateway = false;
  // The attributes' own lengths walked to the message's end, as
  // mnl_attr_parse walks them; one that does not fit: parsed in full.
  const auto* end = reinterpret_cast<const char*>(message) + message->nlmsg_len;
  const auto* at = static_cast<const char*>(mnl_nlmsg_get_payload_offset(message, sizeof(rtmsg)));
  while (at < end) {
    const auto* attribute = reinterpret_cast<const nlattr*>(at);
    const int left = static_cast<int>(end - at);
    // mnl_attr_ok also demands a length of at least the attribute header, so the step below is
    // never 0 and the loop ends.
    if (!mnl_attr_ok(attribute, left)) return false;
    switch (mnl_attr_get_type(attribute)) {
      case RTA_GATEWAY:
      case RTA_VIA:
      case RTA_MULTIPATH:
      case RTA_NH_ID:
        // A multipath or nexthop object counts without a look at whether its hops have a gateway.
        // The walk goes on after a hit, as a later attribute that does not fit must still give
        // false.
        out->viaGateway = true;
        break;
      default:
        break;
    }
    at += MNL_ALIGN(attribute->nla_len);
  }
  return true;
}

// The type is checked first, so ReadLink sees link messages alone. False covers both another type
// and a refused message; ParseMessage tells them apart and gives the reason.
bool ParseLinkMessage(const nlmsghdr* message, LinkRecord* out) {
  return (message->nlmsg_type == RTM_NEWLINK || message->nlmsg_type == RTM_DELLINK) &&
         !ReadLink(message, out);
}

// An address family other than IPv4 and IPv6 gives false here too, though the type matches.
bool ParseAddressMessage(const nlmsghdr* message, AddressRecord* out) {
  return (message->nlmsg_type == RTM_NEWADDR || message->nlmsg_type == RTM_DELADDR) &&
         !ReadAddress(message, out);
}

bool ParseRouteMessage(const nlmsghdr* message, RouteRecord* out) {
  return (message->nlmsg_type == RTM_NEWROUTE || message->nlmsg_type == RTM_DELROUTE) &&
         !ReadRoute(message, out);
}

// A rule with unknown attributes still gives true, so the caller must look at otherSelectors
// before it takes the record as complete.
bool ParseRuleMessage(const nlmsghdr* message, RuleRecord* out) {
  return (message->nlmsg_type == RTM_NEWRULE || message->nlmsg_type == RTM_DELRULE) &&
         !ReadRule(message, out);
}

// Deletions are read by the same rules as additions, so one without a nonzero NHA_ID gives false.
bool ParseNexthopMessage(const nlmsghdr* message, NexthopRecord* out) {
  return (message->nlmsg_type == RTM_NEWNEXTHOP || message->nlmsg_type == RTM_DELNEXTHOP) &&
         !ReadNexthop(message, out);
}

}  // namespace tarnwick::netlink
