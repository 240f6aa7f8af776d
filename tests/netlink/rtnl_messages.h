// SPDX-License-Identifier: MIT
// Builds rtnetlink messages and datagrams for tests with libmnl's own
// builders, so that fixtures say what they hold instead of being hex dumps.
#pragma once

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rtnl_test {

// A datagram of netlink messages. Add() starts a message, which the
// attribute helpers extend until the next Add().
class Datagram {
 public:
  // The buffer gets its full size here and never grows, so the pointers that Add() and Extra()
  // hand out stay valid while further messages and attributes are appended. All messages of one
  // datagram have to fit in these 64 KiB.
  Datagram() : buffer_(64 * 1024) {}

  // Closing the previous message first fixes its final length, which decides where this header
  // goes. The default NLM_F_MULTI marks a part of a dump; PutError passes 0 because an error
  // stands alone.
  nlmsghdr* Add(std::uint16_t type, std::uint32_t sequence, std::uint32_t port,
                std::uint16_t flags = NLM_F_MULTI) {
    Close();
    current_ = mnl_nlmsg_put_header(buffer_.data() + used_);
    current_->nlmsg_type = type;
    current_->nlmsg_seq = sequence;
    current_->nlmsg_pid = port;
    current_->nlmsg_flags = flags;
    return current_;
  }
  // Appends a zeroed, family-specific header to the open message and grows its length. It needs a
  // message that is still open, and has to come before the first attribute, since readers look for
  // attributes behind this header.
  template <typename T>
  T* Extra() {
    return static_cast<T*>(mnl_nlmsg_put_extra_header(current_, sizeof(T)));
  }
  // Null before the first Add() and again after Data() or Bytes(), which close the message.
  nlmsghdr* Current() { return current_; }

  // Reading closes the open message. Attributes put through an older pointer after that are not
  // counted in used_, and the next Add() would write over them.
  const std::uint8_t* Data() {
    Close();
    return buffer_.data();
  }
  std::vector<std::uint8_t> Bytes() {
    Close();
    return {buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_)};
  }

 private:
  // Counts the open message into used_, rounded up to netlink's 4-byte alignment: an NLMSG_DONE
  // with its int is 16 + 4 = 20 bytes, so the next header starts 20 bytes further on. Clearing
  // current_ makes a second call do nothing, so Data() followed by Bytes() counts no message
  // twice.
  void Close() {
    if (current_) used_ += MNL_ALIGN(current_->nlmsg_len);
    current_ = nullptr;
  }
  // std::vector<uint64_t> storage would align better; netlink needs 4.
  std::vector<std::uint8_t> buffer_;
  // Bytes of closed messages only; the open one is added by Close().
  std::size_t used_ = 0;
  nlmsghdr* current_ = nullptr;
};

struct Link {
  int index;
  std::string name;
  std::uint32_t flags = IFF_UP | IFF_LOWER_UP;
  std::uint16_t arpType = ARPHRD_ETHER;
  std::string kind = {};
};

// With sequence and port left at 0 the message looks like an event; an answer to a dump needs the
// sequence and port of its request.
inline nlmsghdr* PutLink(Datagram& d, const Link& link, std::uint32_t seq = 0,
                         std::uint32_t port = 0) {
  nlmsghdr* m = d.Add(RTM_NEWLINK, seq, port);
  auto* info = d.Extra<ifinfomsg>();
  info->ifi_family = AF_UNSPEC;
  info->ifi_index = link.index;
  info->ifi_type = link.arpType;
  info->ifi_flags = link.flags;
  mnl_attr_put_strz(m, IFLA_IFNAME, link.name.c_str());
  mnl_attr_put_u32(m, IFLA_MTU, 1500);
  // A link without a kind gets no IFLA_LINKINFO at all, rather than an empty one. The nest's
  // length is known only once nest_end runs, so the kind has to be put between the two calls.
  if (!link.kind.empty()) {
    nlattr* nest = mnl_attr_nest_start(m, IFLA_LINKINFO);
    mnl_attr_put_strz(m, IFLA_INFO_KIND, link.kind.c_str());
    mnl_attr_nest_end(m, nest);
  }
  return m;
}

struct Address {
  int index;
  std::string text;  // "10.0.0.1" or "2001:db8::1"
  int prefix;
  std::uint8_t scope = RT_SCOPE_UNIVERSE;
  // All ones means that the address never expires.
  std::uint32_t validLifetime = 0xFFFFFFFF;
  std::uint32_t flags = 0;  // IFA_F_*
  std::string peer = {};    // IFA_ADDRESS of a point-to-point address
};

// Callers rely on the family being stored in *family and on an IPv4 address filling the first 4 of
// the 16 bytes.
std::array<std::uint8_t, 16> Parse(const std::string& text, int* family);

inline nlmsghdr* PutAddress(Datagram& d, const Address& a, std::uint32_t seq = 0,
                            std::uint32_t port = 0) {
  int family = 0;
  const auto bytes = Parse(a.text, &family);
  const std::size_t length = family == AF_INET ? 4 : 16;
  nlmsghdr* m = d.Add(RTM_NEWADDR, seq, port);
  auto* info = d.Extra<ifaddrmsg>();
  info->ifa_family = static_cast<std::uint8_t>(family);
  info->ifa_prefixlen = static_cast<std::uint8_t>(a.prefix);
  info->ifa_scope = a.scope;
  info->ifa_index = static_cast<std::uint32_t>(a.index);
  int peerFamily = 0;
  // For a point-to-point address IFA_ADDRESS holds the far end and IFA_LOCAL our own; without a
  // peer both are the same address. IPv6 carries IFA_LOCAL only when there is a peer.
  const auto peer = a.peer.empty() ? bytes : Parse(a.peer, &peerFamily);
  mnl_attr_put(m, IFA_ADDRESS, length, peer.data());
  if (family == AF_INET || !a.peer.empty()) mnl_attr_put(m, IFA_LOCAL, length, bytes.data());
  ifa_cacheinfo cache{};
  cache.ifa_valid = a.validLifetime;
  cache.ifa_prefered = a.validLifetime;
  mnl_attr_put(m, IFA_CACHEINFO, sizeof cache, &cache);
  // The header's field has 8 bits, so higher flags survive only in IFA_FLAGS: 0x280 becomes 0x80
  // here and stays 0x280 there.
  info->ifa_flags = static_cast<std::uint8_t>(a.flags);
  mnl_attr_put_u32(m, IFA_FLAGS, a.flags);
  return m;
}

struct Route {
  std::uint8_t family = AF_INET;
  std::uint8_t destinationLength = 0;
  std::uint32_t table = RT_TABLE_MAIN;
  std::uint8_t type = RTN_UNICAST;
  std::vector<int> outputs = {};  // one: RTA_OIF; more: RTA_MULTIPATH
  std::string destination = {};   // RTA_DST ("128.0.0.0"), none when empty
  std::uint32_t nexthop = 0;      // RTA_NH_ID
  std::uint32_t metric = 0;       // RTA_PRIORITY
  std::uint8_t protocol = 0;      // rtm_protocol
  std::string gateway = {};       // RTA_GATEWAY, none when empty
  std::uint8_t tos = 0;
  std::uint8_t scope = RT_SCOPE_UNIVERSE;
  std::string source = {};        // RTA_PREFSRC, none when empty
};

inline nlmsghdr* PutRoute(Datagram& d, const Route& r, std::uint32_t seq = 0,
                          std::uint32_t port = 0) {
  nlmsghdr* m = d.Add(RTM_NEWROUTE, seq, port);
  auto* info = d.Extra<rtmsg>();
  info->rtm_family = r.family;
  info->rtm_dst_len = r.destinationLength;
  // The header's table field has 8 bits. Table 300 is written as RT_TABLE_COMPAT here, and its
  // real number is found in RTA_TABLE, which is put for small tables as well.
  info->rtm_table = static_cast<std::uint8_t>(r.table < 256 ? r.table : RT_TABLE_COMPAT);
  info->rtm_type = r.type;
  info->rtm_protocol = r.protocol;
  info->rtm_tos = r.tos;
  info->rtm_scope = r.scope;
  mnl_attr_put_u32(m, RTA_TABLE, r.table);
  if (!r.source.empty()) {
    int family = 0;
    const auto bytes = Parse(r.source, &family);
    mnl_attr_put(m, RTA_PREFSRC, family == AF_INET ? 4 : 16, bytes.data());
  }
  if (!r.gateway.empty()) {
    int family = 0;
    const auto bytes = Parse(r.gateway, &family);
    mnl_attr_put(m, RTA_GATEWAY, family == AF_INET ? 4 : 16, bytes.data());
  }
  if (!r.destination.empty()) {
    int family = 0;
    const auto bytes = Parse(r.destination, &family);
    mnl_attr_put(m, RTA_DST, family == AF_INET ? 4 : 16, bytes.data());
  }
  if (r.nexthop) mnl_attr_put_u32(m, RTA_NH_ID, r.nexthop);
  if (r.metric) mnl_attr_put_u32(m, RTA_PRIORITY, r.metric);
  // Without outputs neither attribute is put, as for a route that names a nexthop object instead.
  if (r.outputs.size() == 1) {
    mnl_attr_put_u32(m, RTA_OIF, static_cast<std::uint32_t>(r.outputs[0]));
  } else if (r.outputs.size() > 1) {
    std::vector<rtnexthop> hops;
    for (int index : r.outputs) {
      rtnexthop hop{};
      // Each hop is the bare 8-byte struct with no attributes of its own, so two outputs make a
      // payload of 16 bytes.
      hop.rtnh_len = sizeof hop;
      hop.rtnh_ifindex = index;
      hops.push_back(hop);
    }
    mnl_attr_put(m, RTA_MULTIPATH, hops.size() * sizeof(rtnexthop), hops.data());
  }
  return m;
}

// A policy rule as `ip rule` reports it: the table always, a mark with its
// mask, and the selectors given.
struct Rule {
  std::uint8_t family = AF_INET;
  std::uint32_t priority = 0;
  std::uint32_t table = RT_TABLE_MAIN;
  std::uint8_t action = FR_ACT_TO_TBL;
  bool invert = false;
  std::uint32_t fwmark = 0;
  std::int32_t suppressPrefixLength = -1;
  std::string inputInterface = {};
  std::string source = {};  // with sourceLength
  std::uint8_t sourceLength = 0;
  bool uidRange = false;
  std::uint32_t gotoTarget = 0;            // FRA_GOTO
  std::int32_t suppressGroup = -1;         // FRA_SUPPRESS_IFGROUP
  std::string destination = {};            // FRA_DST, with destinationLength
  std::uint8_t destinationLength = 0;
};

inline nlmsghdr* PutRule(Datagram& d, const Rule& r, std::uint32_t seq = 0,
                         std::uint32_t port = 0) {
  nlmsghdr* m = d.Add(RTM_NEWRULE, seq, port);
  auto* info = d.Extra<fib_rule_hdr>();
  info->family = r.family;
  info->action = r.action;
  info->table = static_cast<std::uint8_t>(r.table < 256 ? r.table : RT_TABLE_COMPAT);
  info->flags = r.invert ? FIB_RULE_INVERT : 0;
  info->src_len = r.sourceLength;
  mnl_attr_put_u32(m, FRA_TABLE, r.table);
  // Put even when nothing is suppressed: -1 then travels as 0xFFFFFFFF. The interface group below
  // is instead left out when negative.
  mnl_attr_put_u32(m, FRA_SUPPRESS_PREFIXLEN, static_cast<std::uint32_t>(r.suppressPrefixLength));
  mnl_attr_put_u8(m, FRA_PROTOCOL, 0);
  if (r.priority) mnl_attr_put_u32(m, FRA_PRIORITY, r.priority);
  if (r.fwmark) {
    mnl_attr_put_u32(m, FRA_FWMARK, r.fwmark);
    // A full mask, so the whole mark has to match.
    mnl_attr_put_u32(m, FRA_FWMASK, 0xFFFFFFFF);
  }
  if (!r.inputInterface.empty()) mnl_attr_put_strz(m, FRA_IIFNAME, r.inputInterface.c_str());
  if (!r.source.empty()) {
    int family = 0;
    const auto bytes = Parse(r.source, &family);
    mnl_attr_put(m, FRA_SRC, family == AF_INET ? 4 : 16, bytes.data());
  }
  // info still points into the message although attributes have followed it, because the buffer
  // does not move.
  info->dst_len = r.destinationLength;
  if (r.gotoTarget) mnl_attr_put_u32(m, FRA_GOTO, r.gotoTarget);
  if (r.suppressGroup >= 0) {
    mnl_attr_put_u32(m, FRA_SUPPRESS_IFGROUP, static_cast<std::uint32_t>(r.suppressGroup));
  }
  if (!r.destination.empty()) {
    int family = 0;
    const auto bytes = Parse(r.destination, &family);
    mnl_attr_put(m, FRA_DST, family == AF_INET ? 4 : 16, bytes.data());
  }
  if (r.uidRange) {
    // First and last uid, both inclusive: uid 1000 alone.
    const std::uint32_t range[2] = {1000, 1000};
    mnl_attr_put(m, FRA_UID_RANGE, sizeof range, range);
  }
  return m;
}

// A nexthop object: a device, a blackhole, or a group of others.
struct Nexthop {
  std::uint32_t id;
  int output = 0;
  std::vector<std::uint32_t> group = {};
  bool blackhole = false;
  std::uint8_t family = AF_INET;
};

inline nlmsghdr* PutNexthop(Datagram& d, const Nexthop& n, std::uint32_t seq = 0,
                            std::uint32_t port = 0) {
  nlmsghdr* m = d.Add(RTM_NEWNEXTHOP, seq, port);
  // A group has no address family of its own; its members do.
  d.Extra<nhmsg>()->nh_family = n.group.empty() ? n.family : AF_UNSPEC;
  mnl_attr_put_u32(m, NHA_ID, n.id);
  if (n.output) mnl_attr_put_u32(m, NHA_OIF, static_cast<std::uint32_t>(n.output));
  // A flag: its presence is the whole message, so it has no payload.
  if (n.blackhole) mnl_attr_put(m, NHA_BLACKHOLE, 0, nullptr);
  if (!n.group.empty()) {
    std::vector<nexthop_grp> members;
    for (std::uint32_t id : n.group) {
      // The weight stays 0, which netlink reads as a weight of 1, so the members share equally.
      nexthop_grp member{};
      member.id = id;
      members.push_back(member);
    }
    mnl_attr_put(m, NHA_GROUP, members.size() * sizeof(nexthop_grp), members.data());
  }
  return m;
}

// Ends a dump. A status of 0 is success; a negative errno such as -EMSGSIZE says that the dump
// failed after the parts already sent.
inline nlmsghdr* PutDone(Datagram& d, std::uint32_t seq, std::uint32_t port, int status = 0) {
  nlmsghdr* m = d.Add(NLMSG_DONE, seq, port);
  *static_cast<int*>(mnl_nlmsg_put_extra_header(m, sizeof(int))) = status;
  return m;
}

// error is a negative errno, as the kernel sends it; 0 would be an acknowledgement. The copy of
// the request's header inside nlmsgerr stays zeroed.
inline nlmsghdr* PutError(Datagram& d, std::uint32_t seq, std::uint32_t port, int error) {
  nlmsghdr* m = d.Add(NLMSG_ERROR, seq, port, 0);
  auto* e = static_cast<nlmsgerr*>(mnl_nlmsg_put_extra_header(m, sizeof(nlmsgerr)));
  e->error = error;
  return m;
}

}  // namespace rtnl_test
