// SPDX-License-Identifier: MIT
// Debug output: one system-log record per string (and a line on standard
// error when asked), or a test's sink; diagnostics on standard error only
// when asked.
#include <errno.h>
#include <syslog.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/kernel/debug_output.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/test_hooks.h"

namespace tarnwick::kernel {
namespace {

struct DebugOutput {
  std::mutex mutex;
  DebugSink sink;
  bool logOpen = false;
  bool copyToStderr = false;
};

DebugOutput& State() {
  static DebugOutput* state = new DebugOutput;
  return *state;
}

void WriteLine(const std::string& line) {
  const char* next = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

void WriteToStderr(const std::string& text) {
  WriteLine(std::string(program_invocation_short_name) + ": debug: " + text + "\n");
}

}  // namespace

void CopyDebugOutputToStderr(bool copy) {
  DebugOutput& state = State();
  std::lock_guard lock(state.mutex);
  state.copyToStderr = copy;
}

void Diagnostic(std::string_view line) {
  DebugOutput& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.copyToStderr) return;
  WriteLine(std::string(program_invocation_short_name) + ": " + std::string(line) + "\n");
}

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
  // Only when asked: debug strings are no news for the program's user, even
  // where no system log takes them.
  if (state.copyToStderr) {
    utf8.pop_back();  // the terminator
    tarnwick::kernel::WriteToStderr(utf8);
  }
}
