// SPDX-License-Identifier: MIT
// The subcommands of tarnwick-cli. Each gets the arguments after its own
// name and returns the exit status.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

using Arguments = std::vector<std::string>;

int RunListCommand(const Arguments& args, std::ostream& out, std::ostream& err);
int RunRecordCommand(const Arguments& args, std::ostream& out, std::ostream& err);
int RunWatchCommand(const Arguments& args, std::ostream& out, std::ostream& err);

// The usage of the program (every command), or of one command.
void PrintUsage(std::ostream& out);
void PrintCommandUsage(std::string_view command, std::ostream& out);
// "tarnwick-cli VERSION".
void PrintVersion(std::ostream& out);

// A bad command line: the problem, then the usage of the command (of the
// program when `command` is empty), on `err`; kExitBadInput.
int UsageError(std::string_view command, const std::string& problem, std::ostream& err);

// The message when the socket library or the lookup cannot be started
// (kExitFailure), by `cause`, the socket library's last error of the step
// that failed: no descriptor left and memory running out are said as they
// are; anything else gets the dialog's message.
int NoNetworkError(int cause, std::ostream& err);

}  // namespace tarnwick::cli
