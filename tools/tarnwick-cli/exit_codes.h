// SPDX-License-Identifier: MIT
// Exit statuses of tarnwick-cli.
#pragma once

namespace tarnwick::cli {

constexpr int kExitOk = 0;
// The socket library or the lookup could not be started (or another
// failure of the system, such as an unwritable output file).
constexpr int kExitFailure = 1;
// A bad command line or a bad snapshot file.
constexpr int kExitBadInput = 2;

}  // namespace tarnwick::cli
