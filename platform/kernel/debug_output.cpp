// SPDX-License-Identifier: MIT
// Debug output: one system-log record per string, or a test's sink.
#include <syslog.h>

#include <mutex>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/test_hooks.h"

namespace tarnwick::kernel {
namespace {

struct DebugOutput {
  std::mutex mutex;
  DebugSink sink;
  bool logOpen = false;
};

DebugOutput& State() {
  static DebugOutput* state = new DebugOutput;
  return *state;
}

}  // namespace

void SetDebugSink(DebugSink sink) {
  DebugOutput& state = State();
  std::lock_guard lock(state.mutex);
  state.sink = std::move(sink);
}

}  // namespace tarnwick::kernel

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  auto& state = tarnwick::kernel::State();
  std::lock_guard lock(state.mutex);
  if (state.sink) {
    state.sink(std::u16string_view(text));
    return;
  }
  // Sent verbatim, converted to UTF-8; nothing is added.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr) != size) return;
  if (!state.logOpen) {
    openlog("tarnwick", LOG_NDELAY, LOG_USER);
    state.logOpen = true;
  }
  syslog(LOG_DEBUG, "%s", utf8.c_str());
}
