// SPDX-License-Identifier: MIT
// tarnwick-cli: the NLA listing for terminals and scripts.
#include <iostream>
#include <string_view>

#include "platform/netlink/default_provider.h"
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/out_of_memory.h"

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

}  // namespace

int main(int argc, char** argv) {
  tarnwick::netlink::UseNetlinkProviderByDefault();
  if (argc < 2) return tarnwick::cli::UsageError("no command given", std::cerr);
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    tarnwick::cli::PrintUsage(std::cout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (command.name == name) {
      return tarnwick::cli::RunCatchingOutOfMemory(
          [&] { return command.run(Arguments(argv + 2, argv + argc), std::cout, std::cerr); },
          std::cerr);
    }
  }
  return tarnwick::cli::UsageError("unknown command '" + std::string(name) + "'", std::cerr);
}
