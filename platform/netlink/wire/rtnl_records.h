// SPDX-License-Identifier: MIT
// What rtnetlink tells about the namespace, as typed records: links,
// addresses, routes, policy rules and nexthop objects, one record per
// message, and a snapshot of them all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::netlink {

struct LinkRecord {
  int index = 0;
  std::string name;
  std::uint16_t arpType = 0;  // ARPHRD_*
  std::uint32_t flags = 0;    // IFF_*
  std::string kind;           // link kind of a virtual device ("veth"), else empty
  int master = 0;             // the bridge, bond, team or VRF it is a port of, 0: none
  std::uint32_t group = 0;    // IFLA_GROUP: its interface group, 0 the default one
  // IFLA_LINK_NETNSID: its link's peer lives in another network namespace
  // (the host side of a container's veth).
  bool peerElsewhere = false;
  // IPv6 is on and makes a link-local address for it (IFLA_AF_SPEC's
  // IPv6 settings: disable_ipv6 off, an address generation mode other than
  // none, on Ethernet): an address is coming even while it has none.
  bool linkLocalComing = false;
  // AF_UNSPEC for the link itself; a bridge's port notices (AF_BRIDGE)
  // share its index but are not the link.
  std::uint8_t family = 0;

  bool operator==(const LinkRecord&) const = default;
};

struct AddressRecord {
  int index = 0;
  std::uint8_t family = 0;  // AF_INET or AF_INET6
  std::uint8_t prefixLength = 0;
  std::uint8_t scope = 0;   // RT_SCOPE_*
  std::uint32_t flags = 0;  // IFA_F_*
  std::array<std::uint8_t, 16> address{};  // the local address; IPv4 uses 4 bytes
  // The peer of a point-to-point address (IFA_ADDRESS where it differs
  // from IFA_LOCAL): the prefix is the peer's.
  std::array<std::uint8_t, 16> peer{};
  bool hasPeer = false;
  bool finiteLifetime = false;             // a valid lifetime other than forever
  // When the kernel made it (IFA_CACHEINFO's cstamp, hundredths of a second
  // since boot; 0: not told): a promoted secondary keeps its own, so the
  // order of creation is the order its subnet had.
  std::uint32_t created = 0;
  std::uint8_t protocol = 0;  // IFA_PROTO: who added it (IFAPROT_*, or a DHCP client's mark)

  bool operator==(const AddressRecord&) const = default;
};

struct RouteRecord {
  std::uint8_t family = 0;
  std::uint8_t destinationLength = 0;
  std::array<std::uint8_t, 16> destination{};  // RTA_DST; IPv4 uses 4 bytes
  std::uint32_t table = 0;
  std::uint8_t type = 0;                // RTN_*
  std::uint32_t priority = 0;           // RTA_PRIORITY, the metric
  std::vector<int> outputInterfaces;    // RTA_OIF and every multipath hop
  std::uint32_t nexthop = 0;            // RTA_NH_ID: a nexthop object, 0: none
  std::uint8_t protocol = 0;            // rtm_protocol: who installed it (RTPROT_*)
  bool hasGateway = false;              // RTA_GATEWAY of a single-hop route
  std::array<std::uint8_t, 16> gateway{};
  bool hasSource = false;               // RTA_PREFSRC
  std::array<std::uint8_t, 16> source{};
  std::uint8_t tos = 0;                 // rtm_tos: only packets of that tos
  // rtm_scope: RT_SCOPE_HOST routes outlive their link going down.
  std::uint8_t scope = 0;

  bool operator==(const RouteRecord&) const = default;
};

// A policy rule (ip rule): what it selects and what it does. A deleted
// rule is told with all its fields; the first equal one goes.
struct RuleRecord {
  std::uint8_t family = 0;        // AF_INET or AF_INET6
  std::uint32_t priority = 0;     // FRA_PRIORITY
  std::uint8_t action = 0;        // FR_ACT_*
  std::uint32_t table = 0;        // FRA_TABLE, else the header's
  bool invert = false;            // FIB_RULE_INVERT: "not"
  std::uint32_t fwmark = 0;       // FRA_FWMARK
  std::uint32_t fwmask = 0;       // FRA_FWMASK (all ones with a mark and no mask)
  std::int32_t suppressPrefixLength = -1;  // FRA_SUPPRESS_PREFIXLEN, -1: none
  std::int32_t suppressGroup = -1;         // FRA_SUPPRESS_IFGROUP, -1: none
  std::uint32_t gotoTarget = 0;            // FRA_GOTO
  // Selectors other than the mark, as the kernel reports them.
  std::uint8_t sourceLength = 0;
  std::uint8_t destinationLength = 0;
  std::array<std::uint8_t, 16> source{};
  std::array<std::uint8_t, 16> destination{};
  std::uint8_t tos = 0;
  std::string inputInterface;     // FRA_IIFNAME
  std::string outputInterface;    // FRA_OIFNAME
  bool l3mdev = false;            // FRA_L3MDEV: the table of the flow's VRF
  bool uidRange = false;          // FRA_UID_RANGE
  std::uint8_t ipProtocol = 0;    // FRA_IP_PROTO
  bool portRanges = false;        // FRA_SPORT_RANGE or FRA_DPORT_RANGE
  std::uint64_t tunnelId = 0;     // FRA_TUN_ID
  // Attributes this reader does not know: newer kernels' selectors.
  int otherSelectors = 0;

  bool operator==(const RuleRecord&) const = default;
};

// A nexthop object (ip nexthop): a device with its gateway, a blackhole,
// or a group of other nexthop objects.
struct NexthopRecord {
  std::uint32_t id = 0;              // NHA_ID
  std::uint8_t family = 0;
  int outputInterface = 0;           // NHA_OIF, 0: none (a group, a blackhole)
  bool blackhole = false;            // NHA_BLACKHOLE
  std::vector<std::uint32_t> group;  // NHA_GROUP: the members' ids

  bool operator==(const NexthopRecord&) const = default;
};

// One rtnetlink message, parsed: what it is about, and whether it announces
// the entry (RTM_NEW*: new or changed) or its end (RTM_DEL*). Only the
// member of its kind is filled in.
struct RtnlRecord {
  enum class Kind : std::uint8_t { kLink, kAddress, kRoute, kRule, kNexthop };
  Kind kind = Kind::kLink;
  bool deleted = false;
  // NLM_F_REPLACE on a new entry: it may have replaced another;
  // NLM_F_APPEND on a new route: it went after the others of its key.
  bool replace = false;
  bool append = false;
  LinkRecord link;
  AddressRecord address;
  RouteRecord route;
  RuleRecord rule;
  NexthopRecord nexthop;
};

// A family and a table of routes (a table's IPv4 and IPv6 routes are two).
using RouteTable = std::pair<std::uint8_t, std::uint32_t>;

struct RtnlSnapshot {
  std::vector<LinkRecord> links;          // in dump order
  std::vector<AddressRecord> addresses;   // in dump order
  std::vector<int> internetInterfaces;    // sorted, unique (internet_routes.h)
  bool routesKnown = false;               // false when the route dump failed
  // What the internet rule reads: the routes it keeps (dump order), the
  // policy rules (the kernel's order, IPv4 then IPv6), nexthops by id.
  std::vector<RouteRecord> routes;
  std::vector<RuleRecord> rules;
  std::vector<NexthopRecord> nexthops;
  // The InternetFamily bits of each of internetInterfaces.
  std::vector<unsigned> internetFamilies = {};
  // What names host-prefix addresses' networks and says DHCP or RA
  // configured them (link_routes.h), sorted.
  std::vector<RouteRecord> linkRoutes = {};
};

}  // namespace tarnwick::netlink
