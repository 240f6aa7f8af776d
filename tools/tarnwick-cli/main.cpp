// SPDX-License-Identifier: MIT
// tarnwick-cli: the NLA listing for terminals and scripts.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "platform/kernel/standard_streams.h"
#include "platform/netlink/provider/default_provider.h"
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/options.h"
#include "tools/tarnwick-cli/out_of_memory.h"
#include "tools/tarnwick-cli/output.h"

namespace {

using tarnwick::cli::Arguments;

struct Command {
  std::string_view name;
  int (*run)(const Arguments& args, std::ostream& out, std::ostream& err);
};

constexpr Command kCommands[] = {
    {"list", tarnwick::cli::RunListCommand},
    {"record", tarnwick::cli::RunRecordCommand},
    {"watch", tarnwick::cli::RunWatchCommand},
};

const Command* Find(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

constexpr int kVersion = 257;
constexpr tarnwick::cli::OptionDef kProgramOptions[] = {{"version", kVersion, false}};

}  // namespace

int main(int argc, char** argv) {
  namespace cli = tarnwick::cli;
  // Where even the first allocations fail, the C++ runtime has no memory to
  // throw std::bad_alloc with and aborts: the heap is tried first.
  if (void* heap = std::malloc(64 * 1024); heap != nullptr) {
    std::free(heap);
  } else {
    std::fputs(cli::kOutOfMemoryMessage, stderr);
    return cli::kExitFailure;
  }
  // A closed standard output gets /dev/null before anything (a netlink
  // socket) can take its number; the commands that write there refuse it.
  if (tarnwick::kernel::FillClosedStandardStreams().output) cli::NoteStandardOutputClosed();
  tarnwick::netlink::UseNetlinkProviderByDefault();
  // The program's own options come before the command; they stop at its name.
  bool version = false;
  cli::CommonOptions common;
  std::vector<std::string> rest;
  const std::string problem = cli::ParseOptions(
      Arguments(argv + 1, argv + argc), kProgramOptions,
      [&](int, const std::string&) {
        version = true;
        return std::string();
      },
      &common, &rest, true);
  if (!problem.empty()) return cli::UsageError("", problem, std::cerr);
  if (version) {
    cli::PrintVersion(std::cout);
    return cli::FinishOutput(std::cout, std::cerr);
  }
  if (common.help || (!rest.empty() && rest[0] == "help")) {
    if (rest.size() > 2) return cli::UsageError("", "help takes at most one command", std::cerr);
    // "help help" and "help --help" are the program's help, as "help" is.
    const bool ofCommand =
        rest.size() == 2 && rest[1] != "help" && rest[1] != "--help" && rest[1] != "-h";
    if (ofCommand && Find(rest[1]) == nullptr) {
      return cli::UsageError("", "unknown command '" + rest[1] + "'", std::cerr);
    }
    if (ofCommand) {
      cli::PrintCommandUsage(rest[1], std::cout);
    } else {
      cli::PrintUsage(std::cout);
    }
    return cli::FinishOutput(std::cout, std::cerr);
  }
  if (rest.empty()) return cli::UsageError("", "no command given", std::cerr);
  const Command* command = Find(rest[0]);
  if (command == nullptr) return cli::UsageError("", "unknown command '" + rest[0] + "'", std::cerr);
  if (const int status = cli::ApplyCommonOptions(common, std::cerr); status != cli::kExitOk) {
    return status;
  }
  return cli::RunCatchingOutOfMemory(
      [&] { return command->run(Arguments(rest.begin() + 1, rest.end()), std::cout, std::cerr); },
      std::cerr);
}
