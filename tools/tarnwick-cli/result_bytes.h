// SPDX-License-Identifier: MIT
// The bytes of the lookup result an entry was built from: its texts, its
// blob chain and its address list, without the pointers that place them. Two
// entries with the same bytes say the same, so a watch builds facts again
// only for the networks whose bytes changed.
#pragma once

#include <string>

#include "nla/network_info.h"

namespace tarnwick::cli {

std::string ResultBytes(const NetworkInfo& entry);

}  // namespace tarnwick::cli
