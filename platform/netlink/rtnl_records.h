// SPDX-License-Identifier: MIT
// What rtnetlink tells about the namespace, as typed records: links,
// addresses and routes, one record per message, and a snapshot of them all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::netlink {

struct LinkRecord {
  int index = 0;
  std::string name;
  std::uint16_t arpType = 0;  // ARPHRD_*
  std::uint32_t flags = 0;    // IFF_*
  std::string kind;           // link kind of a virtual device ("veth"), else empty
  int master = 0;             // the bridge, bond, team or VRF it is a port of, 0: none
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

  bool operator==(const AddressRecord&) const = default;
};

struct RouteRecord {
  std::uint8_t family = 0;
  std::uint8_t destinationLength = 0;
  std::uint32_t table = 0;
  std::uint8_t type = 0;                // RTN_*
  std::vector<int> outputInterfaces;    // RTA_OIF and every multipath hop
};

// One rtnetlink message, parsed: what it is about, and whether it announces
// the entry (RTM_NEW*: new or changed) or its end (RTM_DEL*). Only the
// member of its kind is filled in.
struct RtnlRecord {
  enum class Kind : std::uint8_t { kLink, kAddress, kRoute };
  Kind kind = Kind::kLink;
  bool deleted = false;
  LinkRecord link;
  AddressRecord address;
  RouteRecord route;
};

struct RtnlSnapshot {
  std::vector<LinkRecord> links;          // in dump order
  std::vector<AddressRecord> addresses;   // in dump order
  std::vector<int> internetInterfaces;    // sorted, unique (internet_routes.h)
  bool routesKnown = false;               // false when the route dump failed
};

}  // namespace tarnwick::netlink
