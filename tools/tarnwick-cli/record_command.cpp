// SPDX-License-Identifier: MIT
// tarnwick-cli record [--replay IN] FILE
#include <vector>

#include "platform/sockets/provider.h"
#include "platform/sockets/snapshot_file.h"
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

// Every result of one lookup, through the socket library's own calls, read
// back into the provider's form. Fails rather than record a partial list.
int ReadResults(std::vector<sockets::NetworkResult>* results, std::ostream& err) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return NoNetworkError(err);

  WSAQUERYSETW querySet{};
  querySet.dwSize = sizeof(WSAQUERYSETW);
  querySet.dwNameSpace = NS_ALL;
  HANDLE lookup = nullptr;
  if (WSALookupServiceBeginW(&querySet, LUP_RETURN_ALL, &lookup) != 0) return NoNetworkError(err);

  int status = kExitOk;
  std::vector<WSAQUERYSETW> buffer(1);
  for (;;) {
    DWORD length = 0;
    if (WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, buffer.data()) == 0) break;
    const int error = WSAGetLastError();
    if (error == WSA_E_NO_MORE) break;
    if (error == WSAEFAULT) {
      // Whole query-set records, so that the result is aligned for one.
      buffer.resize(length / sizeof(WSAQUERYSETW) + 1);
      if (WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, buffer.data()) == 0) {
        results->push_back(sockets::ResultFromQuerySet(buffer[0]));
        continue;
      }
    }
    err << "tarnwick-cli: reading a network failed (error " << WSAGetLastError() << ")\n";
    status = kExitFailure;
    break;
  }
  WSALookupServiceEnd(lookup);
  return status;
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

  std::vector<sockets::NetworkResult> results;
  if (const int status = ReadResults(&results, err); status != kExitOk) return status;

  std::string error;
  if (!sockets::SaveSnapshotFile(options.outputFile, results, &error)) {
    err << "tarnwick-cli: " << error << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tarnwick::cli
