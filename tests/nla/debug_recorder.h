// SPDX-License-Identifier: MIT
// Collects the debug-output records written while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/test_hooks.h"

namespace tarnwick::test {

// Puts a sink in place on construction that copies each debug record into a list, and replaces it
// with an empty one on destruction; a mutex covers both writing and Records(), which returns a
// copy.
class DebugRecorder {
 public:
  DebugRecorder() {
    kernel::SetDebugSink([this](std::u16string_view record) {
      const std::lock_guard<std::mutex> guard(lock_);
      records_.emplace_back(record);
    });
  }
  ~DebugRecorder() { kernel::SetDebugSink({}); }
  // The sink captures this object's address, so it must not be copied.
  DebugRecorder(const DebugRecorder&) = delete;
  DebugRecorder& operator=(const DebugRecorder&) = delete;

  std::vector<std::u16string> Records() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return records_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::u16string> records_;
};

}  // namespace tarnwick::test
