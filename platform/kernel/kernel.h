// SPDX-License-Identifier: MIT
// Kernel services: handles, events, threads, APCs and alertable waits,
// debug output, code-page conversion and the thread's last error.
#pragma once

#include "platform/kernel/types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

DWORD GetLastError();
void SetLastError(DWORD error);

// Events. Manual-reset events are what the socket library hands out.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE object);

// Waits. An alertable wait runs the calling thread's queued APCs, in order,
// and then returns WAIT_IO_COMPLETION.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL alertable);
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
void Sleep(DWORD milliseconds);

// Threads. Threads are detached: the process may end while one runs, and
// closing a thread's handle does not affect the thread. Waiting on a thread
// handle returns once the thread has ended.
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
DWORD GetCurrentThreadId();
// A pseudo-handle that stands for the calling thread.
HANDLE GetCurrentThread();

// Times in 100-nanosecond units. The system time never repeats within a
// process: each reading is later than the one before, and a thread's
// creation time is a reading taken when CreateThread made it.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
void GetSystemTimePreciseAsFileTime(LPFILETIME systemTime);
// Creation and exit time of a thread and the processor time it has used
// (kernel time is counted in user time here).
BOOL GetThreadTimes(HANDLE thread, LPFILETIME creationTime, LPFILETIME exitTime,
                    LPFILETIME kernelTime, LPFILETIME userTime);

using PAPCFUNC = void (*)(ULONG_PTR parameter);
// Queues an APC to the thread that the handle names; 0 on failure.
DWORD QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR parameter);

// Console control: handlers run on a thread of their own when the user
// interrupts the process (Ctrl-C: CTRL_C_EVENT; a termination request:
// CTRL_CLOSE_EVENT), the handler added last first, until one returns TRUE.
// When none does, the process ends.
constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// Debug output: one record per string, to the system log.
void OutputDebugStringW(LPCWSTR text);

// Asks for the cache line that holds `address` ahead of its use, into
// every level of the cache; a hint, never a fault.
constexpr int PF_TEMPORAL_LEVEL_1 = 3;
#define PreFetchCacheLine(level, address) __builtin_prefetch((address), 0, (level))

// Code-page conversion. CP_ACP is UTF-8 on this platform. A length of -1
// means the source is zero-terminated and the terminator is converted too;
// an output length of 0 asks for the size needed.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                        LPWSTR destination, int destinationLength);
