// SPDX-License-Identifier: MIT
// The logical networks of one snapshot, as lookup results.
//
// Candidates are the interfaces that are up, have carrier, are not
// loopback, not a VRF device and not a port of a bridge, bond or team (the
// master stands for its ports; a port of a VRF stays a candidate). The
// host side of a container's link (no address of its own but IPv6
// link-local, its peer in another network namespace) is a port of that
// container's network: no network here, unless asked for (`ports`). Only usable addresses
// count: none in duplicate address detection (tentative, unless
// optimistic) or after it failed. An address's prefix is its subnet, or its
// peer's on a point-to-point address.
//
// An interface's primary subnet: its first IPv4 subnet in the kernel's
// order that is not link-local, where a promoted secondary keeps its
// subnet's place (the kernel moves it to the end of its list: addresses
// are taken in the kernel's order of scopes, then in the order they were
// made); else the numerically lowest prefix of its preferred (not
// deprecated), global, non-temporary IPv6 addresses (so global unicast
// before ULA), else of its deprecated ones; else its first IPv4 link-local
// subnet (169.254/16); else none, and the interface is a network alone
// ("Unidentified network (NAME)").
// Interfaces with the same primary subnet form one network, named by it in
// CIDR form; networks come in the order of their lowest interface index.
// Each result has its member interfaces as comment ("eth0,eth1"), every
// prefix of its members but IPv6 link-local ones (IPv4 first, then
// numerically), and a blob chain with one interface blob per member and a
// connectivity blob last.
#pragma once

#include <string>
#include <vector>

#include "platform/netlink/device/device_query.h"
#include "platform/netlink/wire/rtnl_records.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

using sockets::AddressPrefix;

// With `containerPorts`, each container port is a network of its own too.
std::vector<sockets::NetworkResult> BuildNetworks(const RtnlSnapshot& state, DeviceQuery& devices,
                                                  bool containerPorts = false);

// The pieces BuildNetworks is made of, for building networks one at a time.

// `master`: the link that `link.master` names, null when none is known.
bool IsCandidate(const LinkRecord& link, const LinkRecord* master);
// A bridge, bond or team: its ports are no candidates.
bool IsLayer2Master(const LinkRecord& link);
// The host side of a container's link: its peer in another namespace and
// no address of its own (`ownAddress`: a usable one but IPv6 link-local).
bool IsContainerPort(const LinkRecord& link, bool ownAddress);
// An address of the interface's own: any but IPv6 link-local, which
// every interface makes for itself.
bool IsOwnAddress(const AddressRecord& address);
// Neither tentative (unless optimistic) nor dadfailed.
bool IsUsable(const AddressRecord& address);
bool IsLinkLocal(const AddressRecord& address);

// The address's subnet (the peer's on a point-to-point address).
AddressPrefix PrefixOf(const AddressRecord& address);
// A prefix that a network shows: any but IPv6 link-local (fe80::/10).
bool IsShownPrefix(const AddressPrefix& prefix);
bool IsIpv4LinkLocal(const AddressPrefix& prefix);
// A global IPv6 address that is not temporary: its prefix may name a network.
bool NamesByIpv6(const AddressRecord& address);
bool IsDeprecated(const AddressRecord& address);
// Of two IPv4 addresses of one link, whether `a` comes first in the order
// that names: the kernel's order of scopes (host, link, then universe),
// then the order of creation, whatever the kernel's list says after a
// promotion. Equal ones keep the kernel's order.
bool NamesBefore(const AddressRecord& a, const AddressRecord& b);
// A trace that DHCP or router advertisements configured the address: a
// finite lifetime, or the protocol that added it (the kernel's SLAAC, or a
// client's "dhcp" or "ra" mark).
bool ConfiguredByDhcpOrRa(const AddressRecord& address);
// "192.168.1.0/24", "2001:db8:1::/64".
std::string PrefixText(const AddressPrefix& prefix);

// The name of the network that a candidate link belongs to, from its
// primary subnet (null: none).
std::string NetworkName(const LinkRecord& link, const AddressPrefix* primary);

// One member of a network, as its result shows it.
struct NetworkMember {
  const LinkRecord* link = nullptr;
  DeviceInfo device;
  bool anyAddress = false;  // or a link-local one is coming (LinkRecord)
  bool allLinkLocal = true;  // every address it has is link-local
  bool managed = false;  // an address configured by DHCP or RA (ConfiguredByDhcpOrRa)
  bool internet = false;  // it carries internet (internet_routes.h)
};

// A network's result from its members in index order and its prefixes
// (sorted, unique).
sockets::NetworkResult NetworkResultOf(const std::string& name,
                                       const std::vector<NetworkMember>& members,
                                       std::vector<AddressPrefix> prefixes, bool routesKnown);

}  // namespace tarnwick::netlink
