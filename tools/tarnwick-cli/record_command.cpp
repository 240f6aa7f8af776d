// SPDX-License-Identifier: MIT
// tarnwick-cli record [--replay IN] FILE
#include <new>
#include <vector>

#include "nla/enumerate_networks.h"
#include "nla/init_nla.h"
#include "nla/nla_context.h"
#include "platform/replay/snapshot_record.h"
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/options.h"
#include "tools/tarnwick-cli/output.h"
#include "tools/tarnwick-cli/replay.h"

namespace tarnwick::cli {
namespace {

// Writes the results of one network lookup to a snapshot, either a named file or standard output.
// Options are parsed and applied first, and a replay, if asked for, is installed before the
// lookup. ReadResults then fills a list whose entries own their result buffers, and the snapshot
// is made from pointers into those buffers. Each failing step ends the command with its own
// status, while running out of memory is thrown as std::bad_alloc.
struct RecordOptions {
  CommonOptions common;
  std::string replayFile;
  std::string outputFile;  // "-": standard output
};

constexpr int kReplay = 256;
constexpr OptionDef kRecordOptions[] = {{"replay", kReplay, true}};

std::string ParseRecordOptions(const Arguments& args, RecordOptions* options) {
  std::vector<std::string> files;
  std::string problem = ParseOptions(
      args, kRecordOptions,
      [&](int, const std::string& value) -> std::string {
        // An empty replayFile later means that no replay was asked for, so an empty value must be
        // refused here.
        if (value.empty()) return "--replay needs a file";
        options->replayFile = value;
        return {};
      },
      &options->common, &files);
  if (!problem.empty()) return problem;
  // Help returns before the file count is checked, so asking for it needs no output file.
  if (options->common.help) return {};
  if (files.size() != 1) return "exactly one output file is needed ('-': standard output)";
  options->outputFile = files[0];
  return {};
}

// Every result of one lookup, through the NLA client's enumeration. Fails
// rather than record a partial list.
int ReadResults(NetworkList* networks, std::ostream& err) {
  if (g_pNlaContext == nullptr) return NoNetworkError(0, err);
  g_pNlaContext->nNotifyMode = NotifyByApc;
  int nextError = 0;
  if (!InitNla(g_pNlaContext) || !EnumerateNetworksToEnd(networks, &nextError)) {
    return NoNetworkError(WSAGetLastError(), err);
  }
  if (nextError == WSA_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
  // The enumeration can return true and still leave an error here, so its return value alone does
  // not show that the list is complete.
  if (nextError != 0) {
    err << "tarnwick-cli: reading a network failed (error " << nextError << ")\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunRecordCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  RecordOptions options;
  if (std::string problem = ParseRecordOptions(args, &options); !problem.empty()) {
    return UsageError("record", problem, err);
  }
  if (options.common.help) {
    PrintCommandUsage("record", out);
    return FinishOutput(out, err);
  }
  if (options.outputFile == "-") {
    if (const int status = RequireOpenOutput(out, err); status != kExitOk) return status;
  }
  if (const int status = ApplyCommonOptions(options.common, err); status != kExitOk) return status;
  CommandConfig config;
  if (const int status = ConfigureConnectivity(config, err); status != kExitOk) return status;
  // This has to come before ReadResults, or the lookup would not see the snapshot's networks.
  if (!options.replayFile.empty() && !InstallReplay(options.replayFile, err)) {
    return kExitBadInput;
  }

  NetworkList networks;
  if (const int status = ReadResults(&networks, err); status != kExitOk) return status;

  // Each entry keeps the result it was built from.
  std::vector<const WSAQUERYSETW*> results;
  for (const NetworkInfo& entry : networks) {
    // The pointer is borrowed: `networks` must stay alive and unchanged until the snapshot is
    // written.
    results.push_back(reinterpret_cast<const WSAQUERYSETW*>(entry.pResultBuffer.get()));
  }
  if (options.outputFile == "-") {
    std::string text;
    // The whole text is built before any of it is written, so a failure here leaves no partial
    // snapshot on standard output.
    if (!replay::FormatResultsSnapshot(results, &text)) throw std::bad_alloc();
    out << text;
    return FinishOutput(out, err);
  }
  std::string error;
  if (!replay::SaveResultsSnapshot(options.outputFile, results, &error)) {
    err << "tarnwick-cli: " << error << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tarnwick::cli
