// SPDX-License-Identifier: MIT
// Enumerating the NLA networks.
#pragma once

#include "nla/network_info.h"

// Runs one lookup over all name spaces to its end and appends one entry per
// result, in the provider's order. FALSE only when the lookup could not
// begin. Needs the socket library started (InitNla).
BOOL EnumerateNetworks(NetworkList* networks);

// As EnumerateNetworks, and tells whether the list is whole: *pnNextError is
// 0 when the lookup ran to its end, else the error of the result that could
// not be fetched (the list then stops short of it).
BOOL EnumerateNetworksToEnd(NetworkList* networks, int* pnNextError);

// As EnumerateNetworksToEnd, for a caller that lists again and again: a
// result that says the same as the entry in the same place of `kept` (the
// caller's last list) takes that entry over, moved out of `kept`, instead
// of building one anew; (*pKeptInPlace)[i] tells that entry i was taken.
BOOL EnumerateNetworksKeeping(NetworkList* kept, NetworkList* networks,
                              std::vector<bool>* pKeptInPlace, int* pnNextError);
