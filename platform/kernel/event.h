// SPDX-License-Identifier: MIT
// Manual-reset events on eventfd, so that a wait can poll an event together
// with the waiting thread's APC queue.
#pragma once

#include <memory>
#include <mutex>

#include "platform/kernel/handle_table.h"

namespace tarnwick::kernel {

// The last error for a kernel object that could not be made, from the errno
// of the failure: ERROR_TOO_MANY_OPEN_FILES when no descriptor was left,
// else ERROR_NOT_ENOUGH_MEMORY.
DWORD CreationError(int cause);

class Event : public KernelObject {
 public:
  static std::shared_ptr<Event> Create(bool signalled);  // null on failure (errno set)
  ~Event() override;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // The state under the event's lock, which also orders what the setter did
  // before Set with what the waiter does after the wait.
  bool IsSet() const;
  int Fd() const { return fd_; }  // readable while set

 private:
  explicit Event(int fd) : fd_(fd) {}
  mutable std::mutex mutex_;
  bool set_ = false;
  int fd_;
};

}  // namespace tarnwick::kernel
