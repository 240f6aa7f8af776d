// SPDX-License-Identifier: MIT
// Test controls of the kernel layer: the debug-output sink and fault
// injection for the kernel and socket functions that have no other seam.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace tarnwick::kernel {

// Replaces where OutputDebugStringW sends its records; an empty function
// restores the system log.
using DebugSink = std::function<void(std::u16string_view record)>;
void SetDebugSink(DebugSink sink);

// Makes the next `count` calls of the named function fail with `error`.
// The functions that take part: "WSAStartup", "WSACreateEvent",
// "CreateThread" and "WideCharToMultiByte". Lookups and change requests
// fail through the installed provider instead.
void FailNextCalls(std::string_view function, DWORD error, int count = 1);
void ClearInjectedFailures();

// Used by the platform's own functions: true (and the error) when a failure
// was injected for this call.
bool TakeInjectedFailure(std::string_view function, DWORD* error);

}  // namespace tarnwick::kernel
