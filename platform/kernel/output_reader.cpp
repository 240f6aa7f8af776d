// SPDX-License-Identifier: MIT
// A thread that waits for standard output's reader to go away.
#include "platform/kernel/output_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace tarnwick::kernel {

bool NotifyWhenOutputReaderGone(void (*onGone)()) {
  try {
    std::thread([onGone] {
      // No events asked for: poll reports only the error and hang-up states,
      // which a pipe without readers and a shut-down socket are in; files
      // and terminals that are open never are.
      pollfd output{STDOUT_FILENO, 0, 0};
      for (;;) {
        const int ready = poll(&output, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 1 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) onGone();
        return;
      }
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace tarnwick::kernel
