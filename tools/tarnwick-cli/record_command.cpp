// SPDX-License-Identifier: MIT
// tarnwick-cli record [--replay IN] FILE
#include <vector>

#include "nla/enumerate_networks.h"
#include "nla/init_nla.h"
#include "nla/nla_context.h"
#include "platform/sockets/snapshot_record.h"
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/replay.h"

namespace tarnwick::cli {
namespace {

struct RecordOptions {
  std::string replayFile;
  std::string outputFile;
};

std::string ParseRecordOptions(const Arguments& args, RecordOptions* options) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--replay") {
      if (i + 1 == args.size()) return "--replay needs a file";
      options->replayFile = args[++i];
    } else if (arg.starts_with("--replay=")) {
      options->replayFile = arg.substr(9);
      if (options->replayFile.empty()) return "--replay needs a file";
    } else if (arg.starts_with("-") && arg != "-") {
      return "record: unknown option '" + arg + "'";
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) return "record needs exactly one output file";
  options->outputFile = files[0];
  return {};
}

// Every result of one lookup, through the NLA client's enumeration. Fails
// rather than record a partial list.
int ReadResults(NetworkList* networks, std::ostream& err) {
  if (g_pNlaContext == nullptr) return NoNetworkError(err);
  g_pNlaContext->nNotifyMode = NotifyByApc;
  int nextError = 0;
  if (!InitNla(g_pNlaContext) || !EnumerateNetworksToEnd(networks, &nextError)) {
    return NoNetworkError(err);
  }
  if (nextError != 0) {
    err << "tarnwick-cli: reading a network failed (error " << nextError << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunRecordCommand(const Arguments& args, std::ostream& /*out*/, std::ostream& err) {
  RecordOptions options;
  if (std::string problem = ParseRecordOptions(args, &options); !problem.empty()) {
    return UsageError(problem, err);
  }
  if (!options.replayFile.empty() && !InstallReplay(options.replayFile, err)) {
    return kExitBadInput;
  }

  NetworkList networks;
  if (const int status = ReadResults(&networks, err); status != kExitOk) return status;

  // Each entry keeps the result it was built from.
  std::vector<const WSAQUERYSETW*> results;
  for (const NetworkInfo& entry : networks) {
    results.push_back(reinterpret_cast<const WSAQUERYSETW*>(entry.pResultBuffer.get()));
  }
  std::string error;
  if (!sockets::SaveResultsSnapshot(options.outputFile, results, &error)) {
    err << "tarnwick-cli: " << error << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tarnwick::cli
