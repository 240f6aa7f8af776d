// SPDX-License-Identifier: MIT
// --replay: the networks of a snapshot file in place of the kernel's.
#pragma once

#include <ostream>
#include <string>

namespace tarnwick::cli {

// Loads the snapshot file and installs a provider that reports its results.
// On a bad file prints what is wrong with it and returns false; throws
// std::bad_alloc when memory runs out.
bool InstallReplay(const std::string& path, std::ostream& err);

}  // namespace tarnwick::cli
