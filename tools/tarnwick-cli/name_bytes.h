// SPDX-License-Identifier: MIT
// A network's name with the bytes of the interface names in it.
#pragma once

#include <string>

#include "nla/network_info.h"

namespace tarnwick::cli {

// The provider makes names of 8-bit interface names ("Unidentified network
// (eth0)"), and a byte that is not UTF-8 becomes U+FFFD on the way. Where
// `name` (the entry's, in UTF-8) holds such an interface name, as the
// entry's interface records keep it, the result has that name's own bytes:
// two interfaces whose names differ only in such bytes give two names.
std::string NameWithInterfaceBytes(const NetworkInfo& entry, std::string name);

}  // namespace tarnwick::cli
