// SPDX-License-Identifier: MIT
// Manual-reset events on eventfd: CreateEventW, SetEvent and ResetEvent.
#include "platform/kernel/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/kernel/kernel.h"

namespace tarnwick::kernel {

// Implements manual-reset events as a flag paired with an eventfd, both changed under the event's
// mutex so that they agree. The exported calls resolve a handle to a shared Event, which keeps the
// object and its descriptor alive during the call even if the handle is closed meanwhile. Creation
// failures are turned from errno into a last error.
DWORD CreationError(int cause) {
  return cause == EMFILE || cause == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NOT_ENOUGH_MEMORY;
}

// The eventfd counter is non-zero exactly while the event is set, so that
// poll can watch it beside other descriptors.
std::shared_ptr<Event> Event::Create(bool signalled) {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  auto event = std::shared_ptr<Event>(new (std::nothrow) Event(fd));
  if (!event) {
    close(fd);
    return nullptr;
  }
  if (signalled) event->Set();
  return event;
}

Event::~Event() { close(fd_); }

void Event::Set() {
  std::lock_guard lock(mutex_);
  // Setting a set event writes nothing, so the counter stays at 1 however often this is called.
  if (set_) return;
  set_ = true;
  std::uint64_t one = 1;
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  if (!set_) return;
  set_ = false;
  std::uint64_t value;
  // One read returns the whole counter and zeroes it, after which the descriptor no longer polls
  // as readable.
  while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

}  // namespace tarnwick::kernel

using tarnwick::kernel::Event;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // Only unnamed manual-reset events are used on this platform.
  if (!manualReset || name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Cleared so that an EMFILE left by an earlier call cannot be taken for this one's cause. A
  // failed handle insertion has cause 0 and reports ERROR_NOT_ENOUGH_MEMORY.
  errno = 0;
  auto event = Event::Create(initialState != FALSE);
  const int cause = event ? 0 : errno;
  HANDLE handle = event ? tarnwick::kernel::InsertHandle(std::move(event)) : nullptr;
  if (!handle) SetLastError(tarnwick::kernel::CreationError(cause));
  return handle;
}

BOOL SetEvent(HANDLE handle) {
  auto event = tarnwick::kernel::LookupHandleAs<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = tarnwick::kernel::LookupHandleAs<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Reset();
  return TRUE;
}
