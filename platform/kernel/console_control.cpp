// SPDX-License-Identifier: MIT
// Console control handlers over SIGINT and SIGTERM. The signal handler only
// writes the signal's number to a pipe; a dispatcher thread reads it and
// runs the handlers, so they may do anything a thread may. A signal that
// the process inherited as ignored stays ignored, as a shell expects of a
// background job.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

struct ConsoleControl {
  std::mutex mutex;
  std::vector<PHANDLER_ROUTINE> handlers;
  bool installed = false;
};

ConsoleControl& State() {
  static ConsoleControl* state = new ConsoleControl;
  return *state;
}

int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = write(g_pipe[1], &number, 1);
  (void)ignored;
  errno = saved;
}

void Dispatch() {
  for (;;) {
    unsigned char number;
    ssize_t got = read(g_pipe[0], &number, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return;
    DWORD type = number == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
    std::vector<PHANDLER_ROUTINE> handlers;
    {
      std::lock_guard lock(State().mutex);
      handlers = State().handlers;
    }
    bool handled = false;
    for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it) {
      handled = (*it)(type) != FALSE;
    }
    if (!handled) std::_Exit(128 + number);
  }
}

bool Install() {
  if (pipe2(g_pipe, O_CLOEXEC) != 0) return false;
  try {
    std::thread(Dispatch).detach();
  } catch (const std::system_error&) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) != 0) return false;
    if (inherited.sa_handler == SIG_IGN) continue;
    if (sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  ConsoleControl& state = State();
  std::lock_guard lock(state.mutex);
  if (handler == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!add) {
    auto it = std::find(state.handlers.begin(), state.handlers.end(), handler);
    if (it == state.handlers.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    state.handlers.erase(it);
    return TRUE;
  }
  if (!state.installed) {
    if (!Install()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    state.installed = true;
  }
  state.handlers.push_back(handler);
  return TRUE;
}
