// SPDX-License-Identifier: MIT
// The recording presenter: boxes kept in order, other threads' boxes open
// until answered.
#include "tests/support/recording_presenter.h"

namespace tarnwick::testing {

using dialogs::MessageBoxRequest;

// Requests go into one log under the mutex, while replies from Show also queue in open_ until
// AnswerOldest takes the front one. Both the hook and the replies run with the mutex released, so
// they may call back into the presenter.
int RecordingPresenter::ShowModal(const MessageBoxRequest& request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  if (onModal) onModal(request);
  return modalAnswer;
}

void RecordingPresenter::Show(const MessageBoxRequest& request, std::function<void(int)> reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  open_.push_back(std::move(reply));
}

std::vector<MessageBoxRequest> RecordingPresenter::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int RecordingPresenter::openCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

bool RecordingPresenter::AnswerOldest(int result) {
  std::function<void(int)> reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.empty()) return false;
    reply = std::move(open_.front());
    open_.erase(open_.begin());
  }
  // Already off the queue and called unlocked, so a reply that opens another box adds it behind
  // those still waiting.
  reply(result);
  return true;
}

}  // namespace tarnwick::testing
