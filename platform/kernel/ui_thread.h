// SPDX-License-Identifier: MIT
// The thread that runs a window's messages, as the dialog framework marks
// it: the platform never makes it wait for the network (a lookup there
// takes the connectivity checks' states as they are).
#pragma once

namespace tarnwick::kernel {

// Marks the calling thread, for the rest of its life.
void MarkUiThread();
bool OnUiThread();

}  // namespace tarnwick::kernel
