// SPDX-License-Identifier: MIT
// Grouping the interfaces of a snapshot into logical networks with their blobs.
#include "platform/netlink/logical_networks.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/kernel/kernel.h"
#include "platform/netlink/nla_blob.h"

namespace tarnwick::netlink {
namespace {

// Turns one snapshot of links and addresses into lookup results, one for each logical network.
// BuildNetworks filters the links, attaches addresses to them by interface index, and groups links
// whose network names come out equal; NetworkResultOf then folds a group's members into one name,
// comment and blob chain. Candidate and Network hold pointers into the snapshot and into the
// candidate vector, so both must stay alive and unmoved while results are built.
struct Candidate {
  const LinkRecord* link = nullptr;
  const AddressRecord* firstIpv4 = nullptr;
  const AddressRecord* firstGlobalIpv6 = nullptr;
  std::vector<const AddressRecord*> addresses;
};

struct Network {
  std::string name;
  std::vector<const Candidate*> members;
};

// "192.168.1.0/24", "2001:db8:1::/64": the address with its host bits cleared.
std::string SubnetText(const AddressRecord& address) {
  auto bytes = address.address;
  const int total = address.family == AF_INET ? 4 : 16;
  for (int i = 0; i < total; ++i) {
    const int keep = std::clamp(address.prefixLength - 8 * i, 0, 8);
    // keep is how many leading bits of this byte belong to the prefix. For a /20, byte 2 gives 20
    // - 16 = 4, and 0xff00 >> 4 cut to a byte is 0xf0; earlier bytes get 0xff and later ones 0x00.
    bytes[i] &= static_cast<std::uint8_t>(0xff00u >> keep);
  }
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.family, bytes.data(), text, sizeof text);
  return std::string(text) + "/" + std::to_string(address.prefixLength);
}

std::u16string Utf16(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call only measures, the second fills a string of exactly that size. The length is
  // passed explicitly, so no terminator is counted; a failed measurement gives an empty string.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(std::max(needed, 0)), u'\0');
  if (needed > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

}  // namespace

bool IsCandidate(const LinkRecord& link) {
  return (link.flags & IFF_UP) && (link.flags & IFF_LOWER_UP) && !(link.flags & IFF_LOOPBACK);
}

bool IsLinkLocal(const AddressRecord& address) {
  const auto& a = address.address;
  if (address.family == AF_INET) return a[0] == 169 && a[1] == 254;
  // fe80::/10: the mask keeps the top two bits of the second byte, so fe80 through febf match.
  return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

// The text is also the grouping key in BuildNetworks: equal names merge links into one network.
// Either address may be null; with both null the link's own name keeps it apart from others.
std::string NetworkName(const LinkRecord& link, const AddressRecord* firstIpv4,
                        const AddressRecord* firstGlobalIpv6) {
  if (firstIpv4) return SubnetText(*firstIpv4);
  if (firstGlobalIpv6) return SubnetText(*firstGlobalIpv6);
  return "Unidentified network (" + link.name + ")";
}

sockets::NetworkResult NetworkResultOf(const std::string& name,
                                       const std::vector<NetworkMember>& members,
                                       bool routesKnown) {
  std::string comment;
  BlobChainBuilder blobs;
  bool any = false;
  bool allLinkLocal = true;
  bool finite = false;
  bool internet = false;
  for (const NetworkMember& member : members) {
    if (!comment.empty()) comment += ',';
    comment += member.link->name;
    blobs.Interface(member.device.ifType, member.device.speedKbps, member.link->name);
    any = any || member.anyAddress;
    allLinkLocal = allLinkLocal && member.allLinkLocal;
    finite = finite || member.finiteLifetime;
    internet = internet || member.internet;
  }
  const ConnectivityType connectivity = !any           ? ConnectivityType::Unknown
                                        : allLinkLocal ? ConnectivityType::AdHoc
                                        : finite       ? ConnectivityType::Managed
                                                       : ConnectivityType::Unmanaged;
  // Added after the loop so that it follows the interface blobs. Unread routes win over the
  // members' internet flags.
  blobs.Connectivity(connectivity, !routesKnown ? InternetState::Unknown
                                   : internet   ? InternetState::Yes
                                                : InternetState::No);
  sockets::NetworkResult result;
  result.name = Utf16(name);
  result.comment = Utf16(comment);
  result.blob = blobs.Take();
  return result;
}

std::vector<sockets::NetworkResult> BuildNetworks(const RtnlSnapshot& state, DeviceQuery& devices) {
  std::vector<Candidate> candidates;
  for (const LinkRecord& link : state.links) {
    if (IsCandidate(link)) candidates.push_back(Candidate{&link, nullptr, nullptr, {}});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.link->index < b.link->index;
  });
  std::unordered_map<int, Candidate*> byIndex;
  byIndex.reserve(candidates.size());
  // Pointers are taken only after the sort and the last push_back, since either would leave them
  // on the wrong element or dangling.
  for (Candidate& candidate : candidates) byIndex.emplace(candidate.link->index, &candidate);

  for (const AddressRecord& address : state.addresses) {
    const auto found = byIndex.find(address.index);
    if (found == byIndex.end()) continue;
    Candidate& candidate = *found->second;
    candidate.addresses.push_back(&address);
    // The first match is kept, so the snapshot's address order decides the network's name.
    if (address.family == AF_INET && !candidate.firstIpv4) candidate.firstIpv4 = &address;
    if (address.family == AF_INET6 && address.scope == RT_SCOPE_UNIVERSE &&
        !candidate.firstGlobalIpv6) {
      candidate.firstGlobalIpv6 = &address;
    }
  }

  // Candidates are in index order, so each network is made by its lowest
  // member and networks come out in order of their lowest index.
  std::vector<Network> networks;
  std::unordered_map<std::string, std::size_t> byName;
  for (const Candidate& candidate : candidates) {
    std::string name = NetworkName(*candidate.link, candidate.firstIpv4, candidate.firstGlobalIpv6);
    // For a name already present, emplace inserts nothing and `at` gives the existing network's
    // position; otherwise the stored size is the position the push_back below fills.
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
    for (const Candidate* candidate : network.members) {
      NetworkMember member;
      member.link = candidate->link;
      member.device = devices.Query(*candidate->link);
      for (const AddressRecord* address : candidate->addresses) {
        // A member without addresses skips this loop and keeps the defaults, which NetworkResultOf
        // turns into Unknown.
        member.anyAddress = true;
        member.allLinkLocal = member.allLinkLocal && IsLinkLocal(*address);
        member.finiteLifetime = member.finiteLifetime || address->finiteLifetime;
      }
      member.internet =
          std::binary_search(state.internetInterfaces.begin(), state.internetInterfaces.end(),
                             candidate->link->index);
      members.push_back(member);
    }
    results.push_back(NetworkResultOf(network.name, members, state.routesKnown));
  }
  return results;
}

}  // namespace tarnwick::netlink
