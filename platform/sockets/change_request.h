// SPDX-License-Identifier: MIT
// One registered change request, as the socket library keeps it: where it
// completes (an APC to the registering thread, or an event) and whether it
// may still complete.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/kernel/apc_queue.h"
#include "platform/sockets/provider.h"

namespace tarnwick::sockets {

class ChangeRequest final : public ChangeSink {
 public:
  // APC mode: the routine is queued to `queue` with the overlapped record.
  ChangeRequest(std::shared_ptr<kernel::ApcQueue> queue, LPWSAOVERLAPPED overlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
  // Event mode: the overlapped record's event is signalled.
  explicit ChangeRequest(LPWSAOVERLAPPED overlapped);

  // Completes the request once; does nothing after Cancel.
  void Complete(DWORD error) override;
  std::uint64_t RegisteringThread() const override { return thread_; }

  // After Cancel returns, the request's records are never touched again:
  // nothing completes into them and no routine for them is left queued or
  // still running on another thread.
  void Cancel();

 private:
  std::mutex mutex_;
  const std::uint64_t thread_;  // the thread that made the request
  std::shared_ptr<kernel::ApcQueue> queue_;
  LPWSAOVERLAPPED overlapped_;
  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine_;
  kernel::ApcQueue::Token token_ = 0;
  bool completed_ = false;
  bool cancelled_ = false;
};

}  // namespace tarnwick::sockets
