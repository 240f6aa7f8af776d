// SPDX-License-Identifier: MIT
// Exit statuses of tarnwick-cli.
#pragma once

namespace tarnwick::cli {

constexpr int kExitOk = 0;
// The socket library or the lookup could not be started, or another
// failure of the system: output that cannot be written, a network
// namespace that cannot be entered, memory running out.
constexpr int kExitFailure = 1;
// A bad command line or a bad snapshot file.
constexpr int kExitBadInput = 2;
// The reader of standard output went away (`list | head -1`): the status
// of a process that SIGPIPE ends, given without a message whether SIGPIPE
// is ignored or not.
constexpr int kExitReaderGone = 141;
// Ended by SIGINT or SIGTERM, as a shell reports a process killed by them.
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;

}  // namespace tarnwick::cli
