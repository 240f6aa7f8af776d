// SPDX-License-Identifier: MIT
// tarnwick-cli list [--json] [--replay FILE]
#include <nlohmann/json.hpp>

#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/replay.h"
#include "tools/tarnwick-cli/text.h"
#include "tools/tarnwick-cli/text_table.h"

namespace tarnwick::cli {
namespace {

struct ListOptions {
  bool json = false;
  std::string replayFile;
};

// Empty on success, else what is wrong with the command line.
std::string ParseListOptions(const Arguments& args, ListOptions* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--replay") {
      if (i + 1 == args.size()) return "--replay needs a file";
      options->replayFile = args[++i];
    } else if (arg.starts_with("--replay=")) {
      options->replayFile = arg.substr(9);
      if (options->replayFile.empty()) return "--replay needs a file";
    } else {
      return "list: unexpected argument '" + arg + "'";
    }
  }
  return {};
}

void PrintJson(const Listing& listing, std::ostream& out) {
  nlohmann::json networks = nlohmann::json::array();
  for (const NetworkRowCells& row : listing.rows) {
    nlohmann::json name = nullptr;
    if (row.name) name = ToUtf8(*row.name);
    networks.push_back(
        {{"name", name}, {"status", ToUtf8(row.internetStatus)}, {"type", ToUtf8(row.type)}});
  }
  const nlohmann::json document = {{"networks", networks}, {"report", ToUtf8(listing.report)}};
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace

int RunListCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  ListOptions options;
  if (std::string problem = ParseListOptions(args, &options); !problem.empty()) {
    return UsageError(problem, err);
  }
  if (!options.replayFile.empty() && !InstallReplay(options.replayFile, err)) {
    return kExitBadInput;
  }

  Listing listing;
  if (!RunListing(&listing)) return NoNetworkError(err);
  if (options.json) {
    PrintJson(listing, out);
  } else {
    PrintTable(listing, out);
  }
  return kExitOk;
}

}  // namespace tarnwick::cli
