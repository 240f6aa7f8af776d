// SPDX-License-Identifier: MIT
// Enumerating the NLA networks.
#pragma once

#include "nla/network_info.h"

// Runs one lookup over all name spaces to its end and appends one entry per
// result, in the provider's order. FALSE only when the lookup could not
// begin. Needs the socket library started (InitNla).
BOOL EnumerateNetworks(NetworkList* networks);
