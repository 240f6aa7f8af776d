// SPDX-License-Identifier: MIT
// Moves the benchmark process into a fresh network namespace (root: a new
// network namespace; otherwise a user namespace mapping the caller to
// root) and fills it with populate.sh. Never touches the machine's own.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

inline bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Call before any thread starts. False (with a message) when no namespace
// could be made or `populate` (a shell command) failed to fill it.
inline bool EnterNamespace(const std::string& populate) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (!(uid == 0 && unshare(CLONE_NEWNET) == 0)) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      std::fprintf(stderr, "cannot make a network namespace: %s\n", std::strerror(errno));
      return false;
    }
  }
  if (std::system(populate.c_str()) != 0) {
    std::fprintf(stderr, "%s failed\n", populate.c_str());
    return false;
  }
  return true;
}

// The same, filled with populate.sh PAIRS.
inline bool EnterPopulatedNamespace(int pairs) {
  return EnterNamespace(std::string(TARNWICK_BENCH_DIR "/populate.sh ") + std::to_string(pairs));
}

}  // namespace bench
