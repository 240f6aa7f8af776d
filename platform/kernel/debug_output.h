// SPDX-License-Identifier: MIT
// Where debug output goes besides the system log.
#pragma once

namespace tarnwick::kernel {

// With `copy` set, every debug string is also written to standard error,
// one line each ("PROGRAM: debug: TEXT"). When the system log cannot be
// reached the strings go to standard error whatever this says.
void CopyDebugOutputToStderr(bool copy);

}  // namespace tarnwick::kernel
