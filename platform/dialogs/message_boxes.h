// SPDX-License-Identifier: MIT
// Message boxes from any thread.
#pragma once

#include "platform/dialogs/win_defs.h"

namespace tarnwick::dialogs {

// Boxes of other threads are shown again once a main window is up.
void ResumeThreadMessageBoxes();
// The main window has closed: every box of another thread, open or still
// on its way, is answered IDCANCEL at once, and so is every later one
// until ResumeThreadMessageBoxes.
void CancelThreadMessageBoxes();

}  // namespace tarnwick::dialogs
