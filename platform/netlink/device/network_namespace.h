// SPDX-License-Identifier: MIT
// Entering a named network namespace, as `ip -n NAME` does, and noticing
// when that name is deleted.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::netlink {

// Which namespace a file stands for: its device and inode numbers (those of
// the namespace's nsfs inode, for a namespace's bind mount).
struct NamespaceIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const NamespaceIdentity&) const = default;
};

// Moves the calling thread (and the threads it creates from now on) into the
// network namespace /run/netns/NAME and sets *entered to its identity. Call
// it before any other thread starts. On failure returns false and sets
// *error to a message that names the namespace and the cause (no such
// namespace, no right to enter it, ...).
bool EnterNetworkNamespace(const std::string& name, NamespaceIdentity* entered,
                           std::string* error);

// Calls `onDeleted` once, on a thread of its own, as soon as /run/netns/NAME
// no longer stands for the namespace `entered`: `ip netns del NAME` has
// unmounted and removed it, or the name is another namespace's now. Also
// when that was so before the call. False when it cannot be watched (no
// inotify instance, or too many watches).
bool WatchNamespaceName(const std::string& name, NamespaceIdentity entered, void (*onDeleted)());

}  // namespace tarnwick::netlink
