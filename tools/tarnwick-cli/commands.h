// SPDX-License-Identifier: MIT
// The subcommands of tarnwick-cli. Each gets the arguments after its own
// name and returns the exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::cli {

using Arguments = std::vector<std::string>;

int RunListCommand(const Arguments& args, std::ostream& out, std::ostream& err);
int RunRecordCommand(const Arguments& args, std::ostream& out, std::ostream& err);
int RunWatchCommand(const Arguments& args, std::ostream& out, std::ostream& err);

// The usage text, and a bad command line reported with it (kExitBadInput).
void PrintUsage(std::ostream& err);
int UsageError(const std::string& problem, std::ostream& err);

// The message when the socket library or the lookup cannot be started
// (kExitFailure).
int NoNetworkError(std::ostream& err);

}  // namespace tarnwick::cli
