// SPDX-License-Identifier: MIT
// Standard streams that were closed get /dev/null in their place.
#include "platform/kernel/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace tarnwick::kernel {
namespace {

bool Closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

ClosedStandardStreams FillClosedStandardStreams() {
  ClosedStandardStreams closed{Closed(STDIN_FILENO), Closed(STDOUT_FILENO), Closed(STDERR_FILENO)};
  // open takes the lowest free number: the closed ones, in order.
  for (const bool isClosed : {closed.input, closed.output, closed.error}) {
    if (isClosed && open("/dev/null", O_RDWR) < 0) break;
  }
  return closed;
}

}  // namespace tarnwick::kernel
