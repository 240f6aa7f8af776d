// SPDX-License-Identifier: MIT
// Message boxes from any thread.
#pragma once

#include "platform/dialogs/win_defs.h"

namespace tarnwick::dialogs {

// Boxes of other threads are shown again once a main window is up.
void ResumeThreadMessageBoxes();
// The main window has closed and the program is ending: every box of
// another thread, open or still on its way, goes from the screen without
// an answer, and so does every later one until ResumeThreadMessageBoxes.
// Their threads wait until the process ends (nothing waits for them).
void AbandonThreadMessageBoxes();
// The window on top of the main dialog's has changed (a modal run began or
// ended): the open boxes of other threads go above it again.
void RestackThreadMessageBoxes();

}  // namespace tarnwick::dialogs
