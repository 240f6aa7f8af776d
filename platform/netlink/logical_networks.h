// SPDX-License-Identifier: MIT
// The logical networks of one snapshot, as lookup results.
//
// Candidates are the interfaces that are up, have carrier and are not
// loopback. An interface's network is the IPv4 subnet of its first IPv4
// address, else the prefix of its first global IPv6 address, else the
// interface alone ("Unidentified network (NAME)"). Interfaces on the same
// subnet form one network; networks come in the order of their lowest
// interface index. Each result has the network's name (CIDR form), its
// member interfaces as comment ("eth0,eth1"), and a blob chain with one
// interface blob per member and a connectivity blob last.
#pragma once

#include <string>
#include <vector>

#include "platform/netlink/device_query.h"
#include "platform/netlink/rtnl_records.h"
#include "platform/sockets/provider.h"

namespace tarnwick::netlink {

std::vector<sockets::NetworkResult> BuildNetworks(const RtnlSnapshot& state, DeviceQuery& devices);

// The pieces BuildNetworks is made of, for building networks one at a time.
bool IsCandidate(const LinkRecord& link);
bool IsLinkLocal(const AddressRecord& address);
// The name of the network that a candidate link belongs to.
std::string NetworkName(const LinkRecord& link, const AddressRecord* firstIpv4,
                        const AddressRecord* firstGlobalIpv6);

// One member of a network, as its result shows it.
struct NetworkMember {
  const LinkRecord* link = nullptr;
  DeviceInfo device;
  bool anyAddress = false;
  bool allLinkLocal = true;  // every address it has is link-local
  bool finiteLifetime = false;
  bool internet = false;  // it carries internet (internet_routes.h)
};

// A network's result from its members in index order.
sockets::NetworkResult NetworkResultOf(const std::string& name,
                                       const std::vector<NetworkMember>& members,
                                       bool routesKnown);

}  // namespace tarnwick::netlink
