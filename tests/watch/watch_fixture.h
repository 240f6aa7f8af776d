// SPDX-License-Identifier: MIT
// A watch over the scripted provider, with the debug output recorded and a
// change callback that the test can hold open.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nla/watch.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/test_hooks.h"
#include "tests/support/scripted_provider.h"

namespace watch_test {

using tarnwick::testing::ScriptedProvider;
using Call = ScriptedProvider::Call;

// Waits for a condition that another thread brings about; fails after a
// generous bound instead of hanging the run.
inline bool Eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

struct CallbackLog {
  std::mutex mutex;
  std::vector<HWND> windows;
  // What the cycle's notification event showed while the callback ran.
  std::vector<bool> eventWasSignalled;
  std::atomic<int> calls{0};
  std::atomic<bool> hold{false};
  std::atomic<bool> inside{false};
};
inline CallbackLog* g_log = nullptr;
inline NlaContext* g_context = nullptr;

inline void RecordingCallback(HWND window) {
  WSAEVENT event = g_context->hNotifyEvent.load();
  {
    std::lock_guard lock(g_log->mutex);
    g_log->windows.push_back(window);
    g_log->eventWasSignalled.push_back(WaitForSingleObject(event, 0) == WAIT_OBJECT_0);
  }
  g_log->inside = true;
  while (g_log->hold) std::this_thread::sleep_for(std::chrono::microseconds(100));
  g_log->inside = false;
  ++g_log->calls;
}

class WatchTest : public ::testing::Test {
 public:
  // Also run between the cases of a table, so it starts every case afresh.
  void SetUp() override {
    debug_.clear();
    log_.windows.clear();
    log_.eventWasSignalled.clear();
    log_.calls = 0;
    log_.hold = false;
    context_.nNotifyMode = NotifyByApc;
    provider_ = std::make_shared<ScriptedProvider>();
    tarnwick::sockets::InstallProvider(provider_);
    tarnwick::kernel::SetDebugSink([this](std::u16string_view record) {
      std::lock_guard lock(debugMutex_);
      debug_.emplace_back(record);
    });
    g_log = &log_;
    g_context = &context_;
    g_hCallbackWnd = reinterpret_cast<HWND>(0x1234);
    g_pfnChangeCallback = RecordingCallback;
  }

  void TearDown() override {
    if (thread_) {
      StopNlaWatch(&context_);
      log_.hold = false;
      EXPECT_EQ(WaitForSingleObject(thread_, 20000), WAIT_OBJECT_0);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    tarnwick::kernel::SetDebugSink(nullptr);
    tarnwick::kernel::ClearInjectedFailures();
    tarnwick::sockets::InstallProvider(nullptr);
    g_pfnChangeCallback = nullptr;
  }

  void StartWatch() {
    thread_ = CreateThread(nullptr, 0, NlaWatchThread, &context_, 0, nullptr);
    ASSERT_NE(thread_, nullptr);
  }

  bool WatchEnded() { return WaitForSingleObject(thread_, 20000) == WAIT_OBJECT_0; }

  bool RequestPending() {
    return Eventually([&] { return provider_->PendingChangeRequests() == 1; });
  }

  std::vector<std::u16string> Debug() {
    std::lock_guard lock(debugMutex_);
    return debug_;
  }

  NlaContext context_;
  std::shared_ptr<ScriptedProvider> provider_;
  CallbackLog log_;
  HANDLE thread_ = nullptr;
  std::mutex debugMutex_;
  std::vector<std::u16string> debug_;
};

}  // namespace watch_test
