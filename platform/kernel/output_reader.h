// SPDX-License-Identifier: MIT
// Noticing that nobody reads standard output any more.
#pragma once

namespace tarnwick::kernel {

// Calls `onGone` once, on a thread of its own, as soon as standard output is
// a pipe or socket whose reading end has been closed (or is not open at all),
// without waiting for the next write. A terminal or a file never calls it.
// False when the thread cannot be started.
bool NotifyWhenOutputReaderGone(void (*onGone)());

}  // namespace tarnwick::kernel
