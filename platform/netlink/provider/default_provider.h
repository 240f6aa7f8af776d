// SPDX-License-Identifier: MIT
// The netlink provider as the socket library's default provider, and the
// network namespace whose networks it reads.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/connectivity/connectivity_config.h"
#include "platform/connectivity/reachability.h"

namespace tarnwick::netlink {

// Makes the netlink provider (the current network namespace's networks) the
// default provider of the socket library. A program's entry point calls it
// once, before its first lookup.
void UseNetlinkProviderByDefault();

// Starts building the networks of the provider that lookups go to (the
// default one, made now, unless a test installed another) on a thread of
// its own, so that a program's first lookup finds them ready rather than
// dumping the kernel's tables itself (a List pressed before the build ends
// waits only for its rest). Connectivity checks, when on, start with it;
// nothing waits for their results. Call it after the default provider's
// options (UseConnectivityChecks, ShowContainerPorts, UseNetworkNamespace),
// once the program is sure to look up networks. Nothing happens for a
// provider that is not a netlink provider.
void PrepareDefaultProvider();

// Makes the provider read network namespace /run/netns/NAME, as `ip -n
// NAME`: the calling thread, and the threads it creates from now on, move
// into it. Call it before any other thread starts and before the first
// lookup. On failure returns false and sets *error to a message that names
// the namespace and the cause (no such namespace, no right to enter it).
bool UseNetworkNamespace(const std::string& name, std::string* error);

// The NAME that UseNetworkNamespace last entered; "" when none.
std::string UsedNetworkNamespace();

// Calls `onDeleted` once, on a thread of its own, when the namespace that
// UseNetworkNamespace entered is deleted (`ip netns del NAME`: the name is
// gone from /run/netns, or stands for another namespace now), also when
// that happened before the call. The namespace itself lives on while the
// process is in it, so its networks tell nothing. False when no namespace
// was entered or its name cannot be watched.
bool NotifyWhenNetworkNamespaceDeleted(void (*onDeleted)());

// Makes the default provider check each network's internet as `config`
// says (nothing while it is not enabled). Call it before the first lookup.
void UseConnectivityChecks(const connectivity::ConnectivityConfig& config);

// Makes the default provider list the host sides of containers' links
// (no network of this host) as networks of their own too. Call it before
// the first lookup.
void ShowContainerPorts();

// The interface names of the container ports the default provider knows
// now; nothing unless ShowContainerPorts was called (or another provider
// is installed).
std::optional<std::set<std::string>> ContainerPortInterfaces();

// The ports of each bridge, bond and team that the default provider knows
// now, by the master's name; nothing while another provider is installed.
std::optional<std::map<std::string, std::vector<std::string>>> LayerTwoPorts();

// The connectivity states of the default provider's networks as its latest
// lookup handed them out, by network name; nothing when it checks none
// (checks off, or another provider installed).
std::optional<std::map<std::string, connectivity::NetworkReachability>> CheckedNetworkStates();

// The tooltip of a network's row: "Captive portal: LOCATION" while its
// check found a portal that said where to sign in; empty otherwise.
std::u16string PortalToolTip(const std::u16string& network);

}  // namespace tarnwick::netlink
