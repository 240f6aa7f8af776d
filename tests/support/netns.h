// SPDX-License-Identifier: MIT
// Running a test body in a network namespace of its own, so that it can
// make interfaces, addresses and routes without touching the machine's
// network.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/child_process.h"

namespace tarnwick::testing {

// Runs `body` in a forked child inside a fresh network namespace: as root
// through unshare(CLONE_NEWNET); otherwise (or where that is refused) in a
// new user namespace that maps the caller to root, as `unshare --user
// --map-root-user --net` does. The body uses gtest assertions as usual: its
// failures are printed by the child and fail the calling test, and a
// GTEST_SKIP in it skips the calling test. When no namespace can be made the
// calling test is skipped with the reason. The namespace ends with the
// child. After `timeoutSeconds` the child kills the process groups of its
// ChildProcesses and ends; should it not, it is killed with its own group a
// few seconds later. Either way the calling test fails at once.
void RunInNetworkNamespace(const std::function<void()>& body, unsigned timeoutSeconds = 120);

// Runs a shell command, here, in a process group of its own; returns its
// exit status (-1: could not run, ended by a signal, or killed with all it
// started after `limit`) and puts its standard output and error in *output.
int Shell(const std::string& command, std::string* output = nullptr,
          std::chrono::milliseconds limit = kStepLimit);

// Runs commands one after the other, each within `limit`, and succeeds when
// all do; the failure names the command and shows what it printed. For
// ASSERT_TRUE.
::testing::AssertionResult Sh(std::initializer_list<std::string> commands,
                              std::chrono::milliseconds limit = kStepLimit);

// Writes a value to /proc/sys/<name with dots as slashes> ("net.ipv6.conf.
// default.addr_gen_mode").
::testing::AssertionResult SetSysctl(const std::string& name, const std::string& value);

}  // namespace tarnwick::testing
