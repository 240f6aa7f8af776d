// SPDX-License-Identifier: MIT
// Grouping the interfaces of a snapshot into logical networks with their blobs.
#include "platform/netlink/model/logical_networks.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/kernel/kernel.h"
#include "platform/netlink/model/link_routes.h"
#include "platform/netlink/provider/nla_blob.h"
#include "platform/sockets/prefix_text.h"

namespace tarnwick::netlink {
namespace {

// What one link offers toward naming its network. BuildNetworks fills the address slots in a
// single pass over the addresses, then Primary picks among them. The pointers lead into the
// snapshot's own vectors, so a Candidate must not outlive the snapshot.
struct Candidate {
  const LinkRecord* link = nullptr;
  std::vector<const AddressRecord*> addresses;
  const AddressRecord* firstRoutableIpv4 = nullptr;
  std::optional<AddressPrefix> lowestIpv6;
  std::optional<AddressPrefix> lowestDeprecatedIpv6;
  const AddressRecord* firstLinkLocalIpv4 = nullptr;
  // Empty until Primary has run. BuildNetworks reads it again when it lists the prefixes, so the
  // naming pass has to come first.
  std::optional<AddressPrefix> primary;
  // Takes the first filled slot: routable IPv4, current IPv6, deprecated IPv6, then 169.254 IPv4.
  // The result points into this object, so it is good only while the Candidate stays in place, and
  // it is null when no address can name the network.
  const AddressPrefix* Primary(const LinkRoutes& routes) {
    if (firstRoutableIpv4) {
      primary = PrefixOf(*firstRoutableIpv4);
      // A host prefix stands for its LAN's subnet.
      if (!firstRoutableIpv4->hasPeer && IsHostPrefix(*primary)) {
        primary = routes.SubnetOf(link->index, *primary).value_or(*primary);
      }
    }
    else if (lowestIpv6) primary = lowestIpv6;
    else if (lowestDeprecatedIpv6) primary = lowestDeprecatedIpv6;
    else if (firstLinkLocalIpv4) primary = PrefixOf(*firstLinkLocalIpv4);
    return primary ? &*primary : nullptr;
  }
};

// The links that share one name, in index order. Members point into the candidates vector, which
// must not grow or shrink once networks exist.
struct Network {
  std::string name;
  std::vector<const Candidate*> members;
};

std::u16string Utf16(const std::string& text) {
  if (text.empty()) return {};
  // Names and prefixes are ASCII nearly always: widened as they are.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c > 0; })) {
    return std::u16string(text.begin(), text.end());
  }
  const int length = static_cast<int>(text.size());
  // The first call only measures and the second writes. The length is passed explicitly, so no
  // terminator is counted, and a result of zero or less gives an empty string.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(std::max(needed, 0)), u'\0');
  if (needed > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

}  // namespace

bool IsLayer2Master(const LinkRecord& link) {
  return link.kind == "bridge" || link.kind == "bond" || link.kind == "team";
}

// Ports of a bridge, bond or team are left out because the master stands for them. A port whose
// master is not in the snapshot (null) stays a candidate, and so does a port of a VRF, since a VRF
// is no layer 2 master.
bool IsCandidate(const LinkRecord& link, const LinkRecord* master) {
  if (!(link.flags & IFF_UP) || !(link.flags & IFF_LOWER_UP) || (link.flags & IFF_LOOPBACK)) {
    return false;
  }
  // A VRF device is the table of its ports, which are the networks.
  if (link.kind == "vrf") return false;
  return !(link.master != 0 && master != nullptr && IsLayer2Master(*master));
}

bool IsContainerPort(const LinkRecord& link, bool ownAddress) {
  return link.peerElsewhere && !ownAddress;
}

// An IPv6 link-local address does not count, so a container port that has only fe80:: is still
// treated as having no address. An IPv4 169.254 address does count.
bool IsOwnAddress(const AddressRecord& address) {
  return !(address.family == AF_INET6 && IsLinkLocal(address));
}

// A tentative address is still under duplicate address detection and is used only if it is
// optimistic as well. A failed detection rules the address out whatever the other flags say.
bool IsUsable(const AddressRecord& address) {
  if (address.flags & IFA_F_DADFAILED) return false;
  return !(address.flags & IFA_F_TENTATIVE) || (address.flags & IFA_F_OPTIMISTIC);
}

bool IsLinkLocal(const AddressRecord& address) {
  const auto& a = address.address;
  if (address.family == AF_INET) return a[0] == 169 && a[1] == 254;
  // The mask keeps the top two bits of the second byte, which makes this fe80::/10: febf:: matches
  // and fec0:: does not.
  return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

// With a peer, the network is the one on the peer's side, so the peer's address is masked instead
// of the local one.
AddressPrefix PrefixOf(const AddressRecord& address) {
  AddressPrefix prefix;
  prefix.ipv6 = address.family == AF_INET6;
  prefix.length = address.prefixLength;
  prefix.address = address.hasPeer ? address.peer : address.address;
  const int total = prefix.ipv6 ? 16 : 4;
  for (int i = address.prefixLength / 8; i < total; ++i) {
    const int keep = std::clamp(address.prefixLength - 8 * i, 0, 8);
    prefix.address[i] &= static_cast<std::uint8_t>(0xff00u >> keep);
  }
  // Prefixes are compared and deduplicated as values, so the bytes past an IPv4 address must not
  // differ between equal networks.
  if (!prefix.ipv6) std::fill(prefix.address.begin() + 4, prefix.address.end(), 0);
  return prefix;
}

bool IsShownPrefix(const AddressPrefix& prefix) {
  const auto& a = prefix.address;
  return !(prefix.ipv6 && a[0] == 0xfe && (a[1] & 0xc0) == 0x80);
}

bool IsIpv4LinkLocal(const AddressPrefix& prefix) {
  return !prefix.ipv6 && prefix.address[0] == 169 && prefix.address[1] == 254;
}

// Temporary addresses are replaced over time and would make the network's name change with them,
// so they do not name it.
bool NamesByIpv6(const AddressRecord& address) {
  return address.family == AF_INET6 && address.scope == RT_SCOPE_UNIVERSE &&
         !(address.flags & IFA_F_TEMPORARY) && !IsLinkLocal(address);
}

bool IsDeprecated(const AddressRecord& address) { return address.flags & IFA_F_DEPRECATED; }

// The higher scope number, which is the narrower scope, wins: link (253) comes before universe
// (0). Within a scope the older address wins. On a full tie neither comes before the other, so the
// caller keeps the one it met first.
bool NamesBefore(const AddressRecord& a, const AddressRecord& b) {
  if (a.scope != b.scope) return a.scope > b.scope;
  return a.created < b.created;
}

// A lifetime that runs out is taken as the mark of a lease, whatever the protocol field says. A
// permanent address counts only by its protocol.
bool ConfiguredByDhcpOrRa(const AddressRecord& address) {
  return address.finiteLifetime || address.protocol == IFAPROT_KERNEL_RA ||
         address.protocol == RTPROT_RA || address.protocol == RTPROT_DHCP;
}

std::string PrefixText(const AddressPrefix& prefix) {
  return sockets::PrefixString(prefix.ipv6, prefix.address.data(), prefix.length);
}

std::string NetworkName(const LinkRecord& link, const AddressPrefix* primary) {
  if (primary) return PrefixText(*primary);
  return "Unidentified network (" + link.name + ")";
}

// Folds the members into one result: one member with an address, a managed configuration or
// internet access is enough for the whole network, while link-local must hold for all of them.
sockets::NetworkResult NetworkResultOf(const std::string& name,
                                       const std::vector<NetworkMember>& members,
                                       std::vector<AddressPrefix> prefixes, bool routesKnown) {
  std::string comment;
  BlobChainBuilder blobs;
  bool any = false;
  bool allLinkLocal = true;
  bool managed = false;
  bool internet = false;
  for (const NetworkMember& member : members) {
    if (!comment.empty()) comment += ',';
    comment += member.link->name;
    blobs.Interface(member.device.ifType, member.device.speedKbps, member.link->name);
    any = any || member.anyAddress;
    allLinkLocal = allLinkLocal && member.allLinkLocal;
    managed = managed || member.managed;
    internet = internet || member.internet;
  }
  // The order of the tests matters. allLinkLocal starts out true and says nothing without an
  // address, so that case goes first; a network with only link-local addresses is AdHoc even if a
  // member is managed.
  const ConnectivityType connectivity = !any           ? ConnectivityType::Unknown
                                        : allLinkLocal ? ConnectivityType::AdHoc
                                        : managed      ? ConnectivityType::Managed
                                                       : ConnectivityType::Unmanaged;
  // Without known routes the state is Unknown even when a member is marked as having internet.
  blobs.Connectivity(connectivity, !routesKnown ? InternetState::Unknown
                                   : internet   ? InternetState::Yes
                                                : InternetState::No);
  sockets::NetworkResult result;
  result.name = Utf16(name);
  result.comment = Utf16(comment);
  result.blob = blobs.Take();
  result.prefixes = std::move(prefixes);
  return result;
}

// Collects candidates and their addresses, drops container ports unless they are asked for, groups
// the rest by name, and turns each group into a result.
std::vector<sockets::NetworkResult> BuildNetworks(const RtnlSnapshot& state, DeviceQuery& devices,
                                                  bool containerPorts) {
  // Routes name the links that have a host-prefix address, and make a
  // link managed where DHCP or RA installed them: read in one pass, and
  // held only for those links.
  std::unordered_set<int> hostPrefixLinks;
  for (const AddressRecord& address : state.addresses) {
    if (!address.hasPeer && IsHostPrefix(PrefixOf(address))) hostPrefixLinks.insert(address.index);
  }
  std::unordered_set<int> routeManaged;
  std::vector<RouteRecord> naming;
  for (const RouteRecord& route : state.linkRoutes) {
    // Keeps guarantees exactly one output interface, which the uses of outputInterfaces[0] below
    // rely on.
    if (!LinkRoutes::Keeps(route)) continue;
    if (LinkRoutes::Configures(route)) routeManaged.insert(route.outputInterfaces[0]);
    if (hostPrefixLinks.count(route.outputInterfaces[0])) naming.push_back(route);
  }
  LinkRoutes routes;
  routes.Replace(naming);
  std::unordered_map<int, const LinkRecord*> links;
  links.reserve(state.links.size());
  for (const LinkRecord& link : state.links) links.emplace(link.index, &link);
  std::vector<Candidate> candidates;
  for (const LinkRecord& link : state.links) {
    const auto master = link.master ? links.find(link.master) : links.end();
    if (IsCandidate(link, master == links.end() ? nullptr : master->second)) {
      Candidate candidate;
      candidate.link = &link;
      candidates.push_back(std::move(candidate));
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.link->index < b.link->index;
  });
  std::unordered_map<int, Candidate*> byIndex;
  byIndex.reserve(candidates.size());
  // These pointers hold only while candidates is neither resized nor reordered, so the sort comes
  // before this and the erasing of container ports after the last lookup.
  for (Candidate& candidate : candidates) byIndex.emplace(candidate.link->index, &candidate);

  // Each link's addresses come in the kernel's order.
  for (const AddressRecord& address : state.addresses) {
    const auto found = byIndex.find(address.index);
    if (found == byIndex.end() || !IsUsable(address)) continue;
    Candidate& candidate = *found->second;
    candidate.addresses.push_back(&address);
    const AddressPrefix prefix = PrefixOf(address);
    if (address.family == AF_INET) {
      // Binds to the slot itself, so the assignment below updates the candidate.
      auto& first = IsIpv4LinkLocal(prefix) ? candidate.firstLinkLocalIpv4
                                            : candidate.firstRoutableIpv4;
      if (!first || NamesBefore(address, *first)) first = &address;
    } else if (NamesByIpv6(address)) {
      auto& lowest = IsDeprecated(address) ? candidate.lowestDeprecatedIpv6 : candidate.lowestIpv6;
      const AddressPrefix named =
          IsHostPrefix(prefix) ? routes.SubnetOf(address.index, prefix).value_or(prefix) : prefix;
      // Host prefixes are resolved before the comparison, so networks are compared and not single
      // addresses. Taking the lowest makes the name independent of the order of the addresses.
      if (!lowest || named < *lowest) lowest = named;
    }
  }

  if (!containerPorts) {
    // Has to wait until the addresses are collected, since a port with an address of its own
    // stays. Erasing moves the remaining candidates, so byIndex must not be used from here on.
    std::erase_if(candidates, [](const Candidate& candidate) {
      return IsContainerPort(*candidate.link,
                             std::any_of(candidate.addresses.begin(), candidate.addresses.end(),
                                         [](const AddressRecord* a) { return IsOwnAddress(*a); }));
    });
  }

  // Candidates are in index order, so each network is made by its lowest
  // member and networks come out in order of their lowest index.
  std::vector<Network> networks;
  std::unordered_map<std::string, std::size_t> byName;
  for (Candidate& candidate : candidates) {
    std::string name = NetworkName(*candidate.link, candidate.Primary(routes));
    // Offers the next free place in networks: a new name takes it, a known name gives back the
    // place it already has. Indexes stay right when networks reallocates.
    const auto [at, made] = byName.emplace(name, networks.size());
    if (made) networks.push_back(Network{std::move(name), {}});
    networks[at->second].members.push_back(&candidate);
  }

  std::vector<sockets::NetworkResult> results;
  results.reserve(networks.size());
  std::vector<NetworkMember> members;
  DeviceBatch batch(devices, candidates.size());
  for (const Network& network : networks) {
    members.clear();
    std::vector<AddressPrefix> prefixes;
    for (const Candidate* candidate : network.members) {
      NetworkMember member;
      member.link = candidate->link;
      member.device = devices.Query(*candidate->link);
      // A link that still awaits its link-local address counts as having one, so its network is
      // not reported as Unknown in the meantime.
      member.anyAddress = candidate->link->linkLocalComing;
      for (const AddressRecord* address : candidate->addresses) {
        member.anyAddress = true;
        member.allLinkLocal = member.allLinkLocal && IsLinkLocal(*address);
        member.managed = member.managed || ConfiguredByDhcpOrRa(*address);
        const AddressPrefix prefix = PrefixOf(*address);
        if (IsShownPrefix(prefix)) prefixes.push_back(prefix);
      }
      member.managed = member.managed || routeManaged.count(candidate->link->index) > 0;
      if (candidate->primary) prefixes.push_back(*candidate->primary);
      // The search needs internetInterfaces in ascending order; in an unsorted list a link could
      // be missed.
      member.internet =
          std::binary_search(state.internetInterfaces.begin(), state.internetInterfaces.end(),
                             candidate->link->index);
      members.push_back(member);
    }
    // unique removes only neighbours that are equal, so the sort has to come first.
    std::sort(prefixes.begin(), prefixes.end());
    prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
    results.push_back(NetworkResultOf(network.name, members, std::move(prefixes), state.routesKnown));
  }
  return results;
}

}  // namespace tarnwick::netlink
