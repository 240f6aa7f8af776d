// SPDX-License-Identifier: MIT
// Entering a named network namespace, as `ip -n NAME` does.
#pragma once

#include <string>

namespace tarnwick::netlink {

// Moves the calling thread (and the threads it creates from now on) into the
// network namespace /run/netns/NAME. Call it before any other thread starts.
// On failure returns false and sets *error to a message that names the
// namespace and the cause (no such namespace, no right to enter it, ...).
bool EnterNetworkNamespace(const std::string& name, std::string* error);

}  // namespace tarnwick::netlink
