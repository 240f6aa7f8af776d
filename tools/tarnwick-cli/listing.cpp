// SPDX-License-Identifier: MIT
// What one press of "List Available Network" produces.
#include "tools/tarnwick-cli/listing.h"

#include <algorithm>
#include <new>

#include "nla/enumerate_networks.h"
#include "nla/init_nla.h"
#include "nla/nla_context.h"
#include "platform/netlink/provider/default_provider.h"

namespace tarnwick::cli {

// Runs the network lookup to its end and gathers what the provider knows about it into one
// Listing. RunListing works on the global NLA context, with or without an earlier listing to take
// entries from. IsContainerPort then answers from the filled Listing alone.
bool IsContainerPort(const Listing& listing, std::size_t i) {
  if (!listing.containerPorts || i >= listing.networks.size()) return false;
  const NetworkFacts facts = FactsOf(listing.networks[i], std::nullopt, false);
  return !facts.interfaces.empty() &&
         std::all_of(facts.interfaces.begin(), facts.interfaces.end(),
                     [&](const InterfaceFacts& member) {
                       return listing.containerPorts->contains(member.name);
                     });
}

bool RunListing(Listing* listing) { return RunListing(listing, nullptr); }

bool RunListing(Listing* listing, Listing* before) {
  if (g_pNlaContext == nullptr) return false;
  g_pNlaContext->nNotifyMode = NotifyByApc;

  // Clears a reused Listing. It must be a different object from before, whose entries are still
  // needed below.
  listing->networks.clear();
  listing->keptInPlace.clear();
  int nextError = 0;
  if (!InitNla(g_pNlaContext)) return false;
  const BOOL enumerated =
      before != nullptr ? EnumerateNetworksKeeping(&before->networks, &listing->networks,
                                                   &listing->keptInPlace, &nextError)
                        : EnumerateNetworksToEnd(&listing->networks, &nextError);
  if (!enumerated) return false;
  // The dialog lists what it got; a part cut short by memory is no listing.
  if (nextError == WSA_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
  // Read after the enumeration, so the states belong to this lookup. On an earlier return or throw
  // these three fields keep their old contents.
  listing->reachability = netlink::CheckedNetworkStates();
  listing->containerPorts = netlink::ContainerPortInterfaces();
  listing->ports = netlink::LayerTwoPorts().value_or(decltype(listing->ports){});
  return true;
}

}  // namespace tarnwick::cli
