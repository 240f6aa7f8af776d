// SPDX-License-Identifier: MIT
// Completing and cancelling one change request.
#include "platform/sockets/change_request.h"

#include <atomic>

namespace tarnwick::sockets {
namespace {

// A number per thread, given on first use and never again.
std::uint64_t CurrentThreadNumber() {
  static constinit std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t number = next.fetch_add(1);
  return number;
}

}  // namespace

ChangeRequest::ChangeRequest(std::shared_ptr<kernel::ApcQueue> queue, LPWSAOVERLAPPED overlapped,
                             LPWSAOVERLAPPED_COMPLETION_ROUTINE routine)
    : thread_(CurrentThreadNumber()),
      queue_(std::move(queue)),
      overlapped_(overlapped),
      routine_(routine) {}

ChangeRequest::ChangeRequest(LPWSAOVERLAPPED overlapped)
    : thread_(CurrentThreadNumber()), overlapped_(overlapped), routine_(nullptr) {}

void ChangeRequest::Complete(DWORD error) {
  std::lock_guard lock(mutex_);
  if (completed_ || cancelled_) return;
  completed_ = true;
  if (queue_) {
    LPWSAOVERLAPPED overlapped = overlapped_;
    LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = routine_;
    token_ = queue_->Queue([routine, overlapped, error] { routine(error, 0, overlapped, 0); });
  } else {
    WSASetEvent(overlapped_->hEvent);
  }
}

void ChangeRequest::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  // Removes the routine if it is still queued; waits for it if it runs on
  // another thread right now.
  if (token_ != 0) queue_->Cancel(token_);
}

}  // namespace tarnwick::sockets
