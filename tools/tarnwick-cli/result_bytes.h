// SPDX-License-Identifier: MIT
// The bytes of the lookup result an entry was built from: its texts, its
// blob chain and its address list, without the pointers that place them. Two
// entries with the same bytes say the same, so a watch builds facts again
// only for the networks whose bytes changed; it keeps the bytes of the
// last listing and compares the next listing's entries with them in place.
#pragma once

#include <string>
#include <string_view>

#include "nla/network_info.h"

namespace tarnwick::cli {

std::string ResultBytes(const NetworkInfo& entry);

// Whether ResultBytes(entry) would be `bytes`, without making them.
bool HasResultBytes(const NetworkInfo& entry, std::string_view bytes);

// Whether the entry has the name (or the absence of one) that `bytes`, the
// ResultBytes of an entry, begin with.
bool HasNameOf(const NetworkInfo& entry, std::string_view bytes);

}  // namespace tarnwick::cli
