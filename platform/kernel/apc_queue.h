// SPDX-License-Identifier: MIT
// Per-thread APC queues. A routine queued to a thread runs only inside that
// thread's alertable wait, in the order queued.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tarnwick::kernel {

class ApcQueue {
 public:
  using Token = std::uint64_t;
  virtual ~ApcQueue() = default;

  // Queues a routine; returns its token (0 when the queue is closed because
  // its thread has ended).
  virtual Token Queue(std::function<void()> routine) = 0;

  // Removes a queued routine that has not started. If it is running on
  // another thread, waits until it has returned. True if it was removed
  // before it started.
  virtual bool Cancel(Token token) = 0;

  // Runs every routine queued so far, in order; returns how many ran.
  virtual int RunPending() = 0;

  // Readable while routines are queued.
  virtual int Fd() const = 0;
};

// The calling thread's queue, made on first use and closed when the
// thread ends.
std::shared_ptr<ApcQueue> CurrentThreadApcQueue();

}  // namespace tarnwick::kernel
