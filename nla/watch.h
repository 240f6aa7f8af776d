// SPDX-License-Identifier: MIT
// The change watch: a thread that registers for the provider's next change
// notification, announces it through the change callback, and registers
// again until it is stopped.
#pragma once

#include <atomic>

#include "nla/nla_context.h"
#include "platform/sockets/winsock.h"

using PFN_NLA_CHANGE_CALLBACK = void (*)(HWND hWnd);

// The change-callback slot, filled before the watch thread is created.
extern std::atomic<PFN_NLA_CHANGE_CALLBACK> g_pfnChangeCallback;
extern std::atomic<HWND> g_hCallbackWnd;

// Entry function of the watch thread; the parameter is the NlaContext.
DWORD NlaWatchThread(LPVOID parameter);

// One notification cycle: true to run the next one, false when the watch
// is over (stopped, or a step failed).
bool WaitForNlaChange(NlaContext* context, NotifyMode mode);

// Completion routine of a change request made with NotifyByApc.
void NlaChangeCompletion(DWORD dwError, DWORD cbTransferred, LPWSAOVERLAPPED lpOverlapped,
                         DWORD dwFlags);

// Asks the watch to end; does not wait for it.
void StopNlaWatch(NlaContext* context);

// True while a watch thread runs (or waits to run) and no stop has been
// asked of it.
bool IsNlaWatchRunning(const NlaContext* context);
