// SPDX-License-Identifier: MIT
// Threads as kernel objects: CreateThread, the current thread, thread times.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "platform/kernel/event.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/test_hooks.h"
#include "platform/kernel/thread_object.h"

namespace tarnwick::kernel {
namespace {

// Pseudo-handle of the calling thread; never a handle-table value.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Ids are handed out by pre-increment, so the first is 1 and 0 stays free to mean "none yet" in
// t_threadId.
std::atomic<DWORD> g_lastThreadId{0};
thread_local DWORD t_threadId = 0;
// Set only on threads started by CreateThread; empty on others, such as the one running main.
thread_local std::shared_ptr<ThreadObject> t_self;

// Processor clock of a running thread, read only while it runs.
struct CpuClock {
  // Held across both the check of `valid` and the clock reading, so the thread cannot end between
  // the two.
  std::mutex mutex;
  bool valid = false;
  clockid_t id{};
};

class RunningThread : public ThreadObject {
 public:
  CpuClock cpu;
};

// A clock at 2 s and 350 ns gives 20000003, the remainder below 100 ns being dropped. A clock that
// cannot be read counts as 0.
std::uint64_t ClockTo100ns(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 10000000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

// Splits the value into halves: 0x100000002 is stored as high 1, low 2. A null `out` means the
// caller does not want this time.
void Store(LPFILETIME out, std::uint64_t value) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(value);
  out->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

}  // namespace

// Null when the handle does not name a thread, which QueueUserAPC reports as an invalid handle.
std::shared_ptr<ApcQueue> ApcQueueOfThread(HANDLE thread) {
  if (thread == kCurrentThread) return CurrentThreadApcQueue();
  auto object = LookupHandleAs<ThreadObject>(thread);
  return object ? object->queue : nullptr;
}

}  // namespace tarnwick::kernel

using namespace tarnwick::kernel;

DWORD GetCurrentThreadId() {
  // Threads not started by CreateThread get their id on first asking, from the same counter
  // CreateThread uses.
  if (t_threadId == 0) t_threadId = ++g_lastThreadId;
  return t_threadId;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) try {
  DWORD error;
  // Checked before the arguments, so an injected error is reported even for a call that would be
  // refused anyway.
  if (TakeInjectedFailure("CreateThread", &error)) {
    SetLastError(error);
    return nullptr;
  }
  // Suspended creation is not offered on this platform.
  if (startAddress == nullptr || creationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto self = std::shared_ptr<RunningThread>(new (std::nothrow) RunningThread);
  if (!self) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Cleared so that CreationError is not given a value left over from some earlier call.
  errno = 0;
  self->queue = std::make_shared<ApcQueue>();
  // A queue without its eventfd could never wake the thread's waits.
  if (self->queue->Fd() < 0) {
    SetLastError(CreationError(errno));
    return nullptr;
  }
  self->ended = Event::Create(false);
  self->id = ++g_lastThreadId;
  if (!self->ended) {
    SetLastError(CreationError(errno));
    return nullptr;
  }
  // Inserted before the thread starts: a failure here has no running thread to undo, and a failed
  // start only has to remove the handle again.
  HANDLE handle = InsertHandle(self);
  if (!handle) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The creation time is taken before the thread can run, so anything that
  // happens later reads a later time.
  self->creationTime = NextSystemTime();
  try {
    // The thread holds its own reference to the object, which therefore outlives a handle closed
    // while the thread runs.
    std::thread([self, startAddress, parameter] {
      t_threadId = self->id;
      t_self = self;
      // Adopted before the start routine runs, so its alertable waits serve the same queue that
      // callers reach through the handle.
      AdoptThreadApcQueue(self->queue);
      {
        std::lock_guard lock(self->cpu.mutex);
        self->cpu.valid = pthread_getcpuclockid(pthread_self(), &self->cpu.id) == 0;
      }
      startAddress(parameter);
      {
        std::lock_guard lock(self->cpu.mutex);
        // The clock id means nothing once the thread is gone. Taking the lock also waits for a
        // GetThreadTimes that is reading the clock.
        self->cpu.valid = false;
      }
      // Stored before `ended` is set, so whoever a wait on the thread wakes already finds the exit
      // time.
      self->exitTime = NextSystemTime();
      self->ended->Set();
      t_self.reset();
    }).detach();
  } catch (const std::exception&) {  // no thread, or no memory for one
    RemoveHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The thread may have begun or even finished by now, so its start routine cannot count on this
  // id being written yet.
  if (threadId) *threadId = self->id;
  return handle;
} catch (const std::bad_alloc&) {
  // No exception leaves the kernel services.
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

BOOL GetThreadTimes(HANDLE thread, LPFILETIME creationTime, LPFILETIME exitTime,
                    LPFILETIME kernelTime, LPFILETIME userTime) {
  std::shared_ptr<ThreadObject> object =
      thread == kCurrentThread ? std::shared_ptr<ThreadObject>(t_self) : LookupHandleAs<ThreadObject>(thread);
  // A current thread without an object is no error: its creation and exit times are reported as 0.
  if (!object && thread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::uint64_t cpu = 0;
  if (thread == kCurrentThread) {
    // Needs no lock, as the calling thread cannot end during its own call.
    cpu = ClockTo100ns(CLOCK_THREAD_CPUTIME_ID);
  } else if (auto running = std::dynamic_pointer_cast<RunningThread>(object)) {
    std::lock_guard lock(running->cpu.mutex);
    if (running->cpu.valid) cpu = ClockTo100ns(running->cpu.id);
  }
  Store(creationTime, object ? object->creationTime : 0);
  Store(exitTime, object ? object->exitTime.load() : 0);
  // The thread clock gives one total for user and kernel work, so all of it is reported as user
  // time.
  Store(kernelTime, 0);
  Store(userTime, cpu);
  return TRUE;
}

// The function runs on the target thread, once that thread makes an alertable wait through
// WaitForSingleObjectEx or SleepEx.
DWORD QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR parameter) {
  if (function == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto queue = tarnwick::kernel::ApcQueueOfThread(thread);
  if (!queue) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (queue->Queue([function, parameter] { function(parameter); }) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}
