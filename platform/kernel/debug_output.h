// SPDX-License-Identifier: MIT
// Where debug output goes besides the system log.
#pragma once

namespace tarnwick::kernel {

// With `copy` set, every debug string is also written to standard error,
// one line each ("PROGRAM: debug: TEXT"); without it they go to the system
// log only, reachable or not.
void CopyDebugOutputToStderr(bool copy);

}  // namespace tarnwick::kernel
