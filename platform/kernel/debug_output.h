// SPDX-License-Identifier: MIT
// Where debug output goes besides the system log, and the -v diagnostics.
#pragma once

#include <string_view>

namespace tarnwick::kernel {

// With `copy` set, every debug string is also written to standard error,
// one line each ("PROGRAM: debug: TEXT"); without it they go to the system
// log only, reachable or not.
void CopyDebugOutputToStderr(bool copy);

// What the platform layer dropped or did again (a message ignored and why,
// a resync, a retaken dump): one line on standard error ("PROGRAM: LINE"),
// only while the debug copy above is on (the tools' -v). Not logged.
void Diagnostic(std::string_view line);

}  // namespace tarnwick::kernel
