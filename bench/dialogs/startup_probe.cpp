// SPDX-License-Identifier: MIT
// Linked into a copy of the program for the start-up benchmark: ends the
// process at the main dialog's first paint.
#include <unistd.h>

#include "platform/dialogs/testing.h"

namespace {

void OnFirstPaint() { _exit(0); }

struct InstallProbe {
  InstallProbe() { tarnwick::dialogs::SetFirstPaintObserver(&OnFirstPaint); }
};
InstallProbe g_probe;

}  // namespace
