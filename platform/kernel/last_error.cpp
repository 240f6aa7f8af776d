// SPDX-License-Identifier: MIT
// The calling thread's last error.
#include "platform/kernel/kernel.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }
