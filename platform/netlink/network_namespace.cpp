// SPDX-License-Identifier: MIT
// Entering a named network namespace.
#include "platform/netlink/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::netlink {

bool EnterNetworkNamespace(const std::string& name, std::string* error) {
  // A name, never a path: nothing outside /run/netns can be named.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    *error = "'" + name + "' is not a network namespace name";
    return false;
  }
  const std::string path = "/run/netns/" + name;
  // O_CLOEXEC keeps the descriptor out of programs that this process may later exec.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    *error = "cannot open network namespace '" + name + "': " + std::strerror(cause);
    return false;
  }
  // CLONE_NEWNET makes setns refuse a file that is not a network namespace. Only the calling
  // thread moves; threads already running stay where they are.
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  // Saved before close, which may overwrite errno. The descriptor can go either way, since
  // membership does not depend on it.
  const int cause = errno;
  close(fd);
  if (!entered) {
    *error = "cannot enter network namespace '" + name + "': " + std::strerror(cause);
    if (cause == EPERM) *error += " (entering it needs CAP_SYS_ADMIN over it)";
    return false;
  }
  return true;
}

}  // namespace tarnwick::netlink
