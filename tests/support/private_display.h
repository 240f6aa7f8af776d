// SPDX-License-Identifier: MIT
// Display servers that share nothing with the machine's: the folders where
// an X server puts its socket files and compiled keymaps, made private to
// a test's namespace child.
#pragma once

#include <gtest/gtest.h>

namespace tarnwick::testing {

// In a namespace child (RunInNetworkNamespace), before any server starts:
// enters a mount namespace of its own and mounts an empty tmpfs over
// /tmp/.X11-unix and /var/lib/xkb. An X server started afterwards (with
// -nolock, which takes no lock file in the shared /tmp) makes its socket
// files there, so it neither replaces nor removes those of the machine's
// servers or of another test's, and its display number is free whatever
// runs outside. With the network namespace, which holds the abstract
// sockets, nothing of the server is visible outside.
::testing::AssertionResult MakeDisplayFoldersPrivate();

// Mounts an empty tmpfs over `folder` (which exists) in the child's
// private mount namespace: a compositor's runtime folder, say.
::testing::AssertionResult MountPrivateTmpfs(const char* folder);

}  // namespace tarnwick::testing
