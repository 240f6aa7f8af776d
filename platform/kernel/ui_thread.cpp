// SPDX-License-Identifier: MIT
// The mark of the thread that runs a window's messages.
#include "platform/kernel/ui_thread.h"

namespace tarnwick::kernel {
namespace {

thread_local bool tUiThread = false;

}  // namespace

void MarkUiThread() { tUiThread = true; }

bool OnUiThread() { return tUiThread; }

}  // namespace tarnwick::kernel
