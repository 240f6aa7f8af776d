// SPDX-License-Identifier: MIT
// What a watch saw, and what changed since.
#include "tools/tarnwick-cli/seen_networks.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/tarnwick-cli/result_bytes.h"

namespace tarnwick::cli {
namespace {

// The ports of the members that are bridges, bonds or teams (the result
// does not hold them: a port that comes or goes changes no bytes).
std::map<std::string, std::vector<std::string>> PortsOf(const Listing& listing,
                                                        const std::vector<InterfaceFacts>& members) {
  std::map<std::string, std::vector<std::string>> ports;
  for (const InterfaceFacts& member : members) {
    if (auto found = listing.ports.find(member.name); found != listing.ports.end()) {
      ports[member.name] = found->second;
    }
  }
  return ports;
}

NetworkFacts FactsWithPorts(const Listing& listing, const NetworkInfo& entry) {
  NetworkFacts facts = FactsOf(entry, listing.reachability);
  facts.ports = PortsOf(listing, facts.interfaces);
  return facts;
}

std::vector<std::string> BytesOf(const Listing& listing) {
  std::vector<std::string> bytes;
  bytes.reserve(listing.networks.size());
  for (const NetworkInfo& entry : listing.networks) bytes.push_back(ResultBytes(entry));
  return bytes;
}

}  // namespace

SeenNetworks SeeNetworks(const Listing& listing) {
  SeenNetworks seen;
  seen.bytes = BytesOf(listing);
  seen.reachability = listing.reachability;
  seen.facts.reserve(listing.networks.size());
  for (const NetworkInfo& entry : listing.networks) seen.facts.push_back(FactsWithPorts(listing, entry));
  return seen;
}

SeenNetworks SeeNetworks(const Listing& listing, SeenNetworks* before,
                         std::optional<ListingChanges>* changes) {
  SeenNetworks seen;
  seen.bytes = BytesOf(listing);
  seen.reachability = listing.reachability;
  const std::size_t count = listing.networks.size();
  // The facts of the networks whose results changed, by place; the same
  // names in the same places keep the others' facts as they were.
  std::vector<std::pair<std::size_t, NetworkFacts>> differing;
  bool samePlaces = count == before->facts.size() && listing.reachability == before->reachability;
  for (std::size_t i = 0; samePlaces && i < count; ++i) {
    if (seen.bytes[i] == before->bytes[i] &&
        PortsOf(listing, before->facts[i].interfaces) == before->facts[i].ports) {
      continue;
    }
    NetworkFacts facts = FactsWithPorts(listing, listing.networks[i]);
    samePlaces = facts.name == before->facts[i].name;
    differing.emplace_back(i, std::move(facts));
  }
  if (!samePlaces) {
    // Networks came, went or were renamed: the whole listings are compared
    // by name, the facts of results seen before taken over as they were.
    std::unordered_map<std::string_view, std::size_t> seenAt;
    seenAt.reserve(count);
    for (std::size_t i = 0; i < before->bytes.size(); ++i) seenAt.emplace(before->bytes[i], i);
    seen.facts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto found = seenAt.find(seen.bytes[i]);
      const bool same = found != seenAt.end() && listing.reachability == before->reachability &&
                        PortsOf(listing, before->facts[found->second].interfaces) ==
                            before->facts[found->second].ports;
      seen.facts.push_back(same ? before->facts[found->second]
                                : FactsWithPorts(listing, listing.networks[i]));
    }
    *changes = CompareListings(before->facts, seen.facts);
    return seen;
  }
  ListingChanges found;
  seen.facts = std::move(before->facts);
  for (auto& [i, facts] : differing) {
    if (auto change = CompareNetwork(seen.facts[i], facts)) found.changed.push_back(std::move(*change));
    seen.facts[i] = std::move(facts);
  }
  *changes = std::move(found);
  return seen;
}

}  // namespace tarnwick::cli
