// Manual-reset events on eventfd, so that a wait can poll an event together
// with the waiting thread's APC queue.
#pragma once

#include <memory>

#include "platform/kernel/handle_table.h"

namespace tarnwick::kernel {

class Event : public KernelObject {
 public:
  static std::shared_ptr<Event> Create(bool signalled);  // null on failure
  ~Event() override;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  int Fd() const { return fd_; }  // readable while set

 private:
  explicit Event(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tarnwick::kernel
