// SPDX-License-Identifier: MIT
// tarnwick-cli list [--json] [--replay FILE]
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/replay.h"
#include "tools/tarnwick-cli/text.h"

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

// Terminal columns of a UTF-8 text, counting each code point as one.
std::size_t DisplayWidth(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The report's CR LF line ends as the terminal's LF.
std::string ReportForTerminal(const std::u16string& report) {
  std::string text = ToUtf8(report);
  std::erase(text, '\r');
  return text;
}

void PrintTable(const Listing& listing, std::ostream& out) {
  using Cells = std::array<std::string, 3>;
  std::vector<Cells> lines{{"Available Networks", "Internet Status", "Type"}};
  for (const NetworkRowCells& row : listing.rows) {
    lines.push_back(
        {ToUtf8(row.name.value_or(u"")), ToUtf8(row.internetStatus), ToUtf8(row.type)});
  }
  std::array<std::size_t, 3> widths{};
  for (const Cells& cells : lines) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
    }
  }
  auto printLine = [&](const Cells& cells) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      line += cells[c];
      if (c + 1 < cells.size()) line.append(widths[c] - DisplayWidth(cells[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  printLine(lines[0]);
  printLine(
      {std::string(widths[0], '-'), std::string(widths[1], '-'), std::string(widths[2], '-')});
  for (std::size_t i = 1; i < lines.size(); ++i) printLine(lines[i]);
  out << "\n" << ReportForTerminal(listing.report);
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
