// SPDX-License-Identifier: MIT
// A message-box presenter for tests: records every box and answers it.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/dialogs/testing.h"

namespace tarnwick::testing {

// Records every box. UI-thread boxes are answered at once with
// `modalAnswer` (after `onModal` has run, if set); boxes of other threads
// stay open until the test answers them.
class RecordingPresenter : public dialogs::MessageBoxPresenter {
 public:
  int ShowModal(const dialogs::MessageBoxRequest& request) override;
  void Show(const dialogs::MessageBoxRequest& request, std::function<void(int)> reply) override;

  std::vector<dialogs::MessageBoxRequest> requests() const;
  int openCount() const;
  // Answers the oldest open box; false when none is open.
  bool AnswerOldest(int result = IDOK);

  int modalAnswer = IDOK;
  std::function<void(const dialogs::MessageBoxRequest&)> onModal;

 private:
  mutable std::mutex mutex_;
  std::vector<dialogs::MessageBoxRequest> requests_;
  std::vector<std::function<void(int)>> open_;
};

}  // namespace tarnwick::testing
