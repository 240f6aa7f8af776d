// SPDX-License-Identifier: MIT
// Private socket and keymap folders for the X servers of tests.
#include "tests/support/private_display.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::testing {

::testing::AssertionResult MountPrivateTmpfs(const char* folder) {
  if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    return ::testing::AssertionFailure()
           << "cannot mount a tmpfs over " << folder << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MakeDisplayFoldersPrivate() {
  if (unshare(CLONE_NEWNS) != 0) {
    return ::testing::AssertionFailure()
           << "cannot make a mount namespace: " << std::strerror(errno);
  }
  // Nothing mounted here reaches the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return ::testing::AssertionFailure()
           << "cannot make the mounts private: " << std::strerror(errno);
  }
  // The folder an X server would make itself, with the mode it would give it.
  if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
  if (auto mounted = MountPrivateTmpfs("/tmp/.X11-unix"); !mounted) return mounted;
  // Keymaps are compiled to server-<display>.xkm there (or in /tmp where
  // that folder cannot be written, which the tmpfs makes writable).
  struct stat keymaps{};
  if (stat("/var/lib/xkb", &keymaps) == 0 && S_ISDIR(keymaps.st_mode)) {
    if (auto mounted = MountPrivateTmpfs("/var/lib/xkb"); !mounted) return mounted;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tarnwick::testing
