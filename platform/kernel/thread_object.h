// SPDX-License-Identifier: MIT
// Threads as kernel objects: internal to platform/kernel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/kernel/apc_queue.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"

namespace tarnwick::kernel {

class ThreadObject : public KernelObject {
 public:
  std::shared_ptr<ApcQueue> queue;
  std::shared_ptr<Event> ended;  // set once the thread function has returned
  std::uint64_t creationTime = 0;
  std::atomic<std::uint64_t> exitTime{0};
  DWORD id = 0;
};


// The queue of a thread handle or of the current-thread pseudo-handle.
std::shared_ptr<ApcQueue> ApcQueueOfThread(HANDLE thread);

// A reading of the process clock that is later than every earlier one.
std::uint64_t NextSystemTime();

}  // namespace tarnwick::kernel
