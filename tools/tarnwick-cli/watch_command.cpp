// SPDX-License-Identifier: MIT
// tarnwick-cli watch [-j | -f FORMAT [-o FILE [EXPORTER OPTIONS]]] [-c N] [-l]
// Runs the dialog's change watch with a callback that prints, per change
// notification as it comes, what changed since the listing before, or
// keeps an --output file holding the current listing.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "nla/watch.h"
#include "platform/kernel/output_reader.h"
#include "platform/netlink/provider/default_provider.h"
#include "tools/tarnwick-cli/changes.h"
#include "tools/tarnwick-cli/seen_networks.h"
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/exporter_config.h"
#include "tools/tarnwick-cli/json_writer.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/listing_json.h"
#include "tools/tarnwick-cli/metrics_options.h"
#include "tools/tarnwick-cli/options.h"
#include "tools/tarnwick-cli/out_of_memory.h"
#include "tools/tarnwick-cli/output.h"
#include "tools/tarnwick-cli/output_file.h"
#include "tools/tarnwick-cli/text.h"
#include "tools/tarnwick-cli/text_table.h"

namespace tarnwick::cli {
namespace {

struct WatchOptions {
  CommonOptions common;
  bool json = false;
  bool list = false;
  long count = 0;  // 0: until interrupted
  bool prometheus = false;
  std::string outputFile;  // empty: changes go to the standard output
  std::chrono::seconds heartbeat{60};
  bool heartbeatGiven = false;
  PrometheusOptions metrics;
  bool metricsGiven = false;  // --label or an interface pattern
};

// The callback runs on the watch thread and has only a window handle to go
// on, so what it needs lives here for the one watch of the process.
struct WatchState {
  WatchOptions options;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // The networks of the last listing, to say what the next change changed;
  // absent until a listing succeeds.
  std::optional<SeenNetworks> previous;
  // That listing, whose entries the next one takes over where they stay.
  std::optional<Listing> lastListing;
  long seen = 0;  // touched by the watch thread only
  std::atomic<int> signalStatus{0};  // 130 or 143 once interrupted
  std::atomic<bool> countReached{false};
  std::atomic<bool> readerGone{false};
  std::atomic<int> writeError{-1};  // the errno of a failed write
  std::atomic<bool> outOfMemory{false};
  std::atomic<bool> namespaceDeleted{false};  // the -n namespace was deleted
  std::optional<OutputFile> file;  // with --output
  WatchCounters counters;          // touched by the watch thread only
  // The watch thread's last error when its cycles ended: why, when the
  // watch ended by itself.
  std::atomic<int> endError{0};
};
WatchState g_watch;

constexpr int kHeartbeat = 256;
// A heartbeat longer than a day would let the file look stuck to no alert.
constexpr long kMaxHeartbeat = 86400;

constexpr OptionDef kWatchOptions[] = {
    {"json", 'j', false},
    {"list", 'l', false},
    {"count", 'c', true},
    {"format", 'f', true},
    {"output", 'o', true},
    {"heartbeat", kHeartbeat, true},
    {"label", kLabelOption, true},
    {"interface", kInterfaceOption, true},
    {"exclude-interface", kExcludeInterfaceOption, true},
};

std::string ParseWatchOptions(const Arguments& args, WatchOptions* options) {
  bool json = false;
  bool formatGiven = false;
  std::vector<std::string> operands;
  std::string problem = ParseOptions(
      args, kWatchOptions,
      [&](int key, const std::string& value) -> std::string {
        switch (key) {
          case 'j':
            json = true;
            break;
          case 'l':
            options->list = true;
            break;
          case 'c':
            return ParseCount("--count", value, &options->count);
          case 'f':
            formatGiven = true;
            options->json = value == "json";
            options->prometheus = value == "prometheus";
            if (value != "text" && value != "json" && value != "prometheus") {
              return "--format is text, json or prometheus, not '" + value + "'";
            }
            break;
          case 'o':
            if (value.empty()) return "--output needs a file";
            options->outputFile = value;
            break;
          case kHeartbeat: {
            long seconds = 0;
            if (std::string problem = ParseCount("--heartbeat", value, &seconds); !problem.empty()) {
              return problem;
            }
            if (seconds > kMaxHeartbeat) {
              return "--heartbeat " + value + " is too long (at most " +
                     std::to_string(kMaxHeartbeat) + " seconds)";
            }
            options->heartbeat = std::chrono::seconds(seconds);
            options->heartbeatGiven = true;
            break;
          }
          default:
            if (std::string problem; ParseMetricsOption(key, value, &options->metrics, &problem)) {
              options->metricsGiven = true;
              return problem;
            }
        }
        return {};
      },
      &options->common, &operands);
  if (!problem.empty()) return problem;
  if (!operands.empty()) return "unexpected argument '" + operands[0] + "'";
  if (json) {
    if (formatGiven && !options->json) return "--json and --format disagree";
    options->json = true;
  }
  if (options->prometheus && options->outputFile.empty()) return "--format=prometheus needs --output";
  if (!options->outputFile.empty()) {
    if (!options->json && !options->prometheus) return "--output needs --format=json or prometheus";
    if (options->list) return "--output holds the listing: --list is for the standard output";
  }
  if (options->heartbeatGiven && options->outputFile.empty()) return "--heartbeat needs --output";
  if (options->metricsGiven && !options->prometheus) {
    return "--label, --interface and --exclude-interface need --format=prometheus";
  }
  return {};
}

// ISO 8601 in UTC with milliseconds, e.g. 2026-12-22T17:04:05.123Z.
std::string UtcTimestamp() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  std::string stamp(text);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03lld", static_cast<long long>(time.subseconds().count()));
  stamp.insert(stamp.size() - 1, millis);
  return stamp;
}

double UnixSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}


// One event: the line (or JSON object) saying what changed since the last
// listing, then the new listing when asked for.
void PrintChange() {
  const std::string time = UtcTimestamp();
  std::ostream& out = *g_watch.out;

  Listing listing;
  const bool listed =
      RunListing(&listing, g_watch.lastListing ? &*g_watch.lastListing : nullptr);
  std::optional<ListingChanges> changes;
  if (listed) {
    SeenNetworks seen = g_watch.previous ? SeeNetworks(listing, &*g_watch.previous, &changes)
                                         : SeeNetworks(listing);
    g_watch.previous = std::move(seen);
  }

  if (g_watch.file) {
    g_watch.counters.changes++;
    g_watch.counters.lastChangeSeconds = UnixSeconds();
    if (listed) g_watch.file->Write(listing, g_watch.counters, *g_watch.err);
    else NoNetworkError(WSAGetLastError(), *g_watch.err);
  } else if (g_watch.options.json) {
    JsonWriter json(out, false);
    json.BeginObject();
    json.Key("version");
    json.Number(kJsonVersion);
    json.Key("time");
    json.String(time);
    json.Key("event");
    json.String("change");
    if (changes) {
      const Json members = ChangesJson(*changes);
      for (const auto& [key, value] : members.items()) {
        json.Key(key);
        json.Value(value);
      }
    }
    if (g_watch.options.list && listed) {
      json.Key("listing");
      WriteListingJson(listing, json);
    }
    json.EndObject();
    json.Flush();
    out << "\n";
  } else {
    out << time << " change";
    if (changes && !changes->Empty()) out << ": " << TerminalText(ChangesText(*changes));
    out << "\n";
    if (g_watch.options.list && listed) PrintTable(listing, out);
  }
  if (g_watch.options.list && !listed) NoNetworkError(WSAGetLastError(), *g_watch.err);
  if (listed) g_watch.lastListing = std::move(listing);

  errno = 0;
  out.flush();
  if (!out.good()) {
    // The cycle that called us sees the stop once we return and ends.
    g_watch.writeError = errno;
    StopNlaWatch(g_pNlaContext);
    return;
  }
  if (g_watch.options.count > 0 && ++g_watch.seen >= g_watch.options.count) {
    g_watch.countReached = true;
    StopNlaWatch(g_pNlaContext);
  }
}

// Runs on the watch thread, inside the NLA client: nothing may be thrown
// back into it.
void OnChange(HWND) {
  if (RunCatchingOutOfMemory([] { PrintChange(); return kExitOk; }, *g_watch.err) != kExitOk) {
    g_watch.outOfMemory = true;
    StopNlaWatch(g_pNlaContext);
  }
}

BOOL OnInterrupt(DWORD type) {
  g_watch.signalStatus = type == CTRL_C_EVENT ? kExitInterrupted : kExitTerminated;
  StopNlaWatch(g_pNlaContext);
  return TRUE;
}

// The NLA client's watch thread, and what its last failed step left.
DWORD WatchThread(LPVOID context) {
  const DWORD result = NlaWatchThread(context);
  g_watch.endError = WSAGetLastError();
  if (g_watch.file) g_watch.file->Stop();
  return result;
}

// CreateThread failed: why, from its last error.
int ThreadError(DWORD cause, std::ostream& err) {
  if (cause == ERROR_NOT_ENOUGH_MEMORY) {
    err << kOutOfMemoryMessage;
    return kExitFailure;
  }
  err << "tarnwick-cli: the watch thread cannot be started";
  if (cause == ERROR_TOO_MANY_OPEN_FILES) err << ": too many open files";
  err << "\n";
  return kExitFailure;
}

void OnReaderGone() {
  g_watch.readerGone = true;
  StopNlaWatch(g_pNlaContext);
}

// The namespace lives on while we are in it, but nothing will change in
// it any more that anyone could see: the watch ends.
void OnNamespaceDeleted() {
  g_watch.namespaceDeleted = true;
  StopNlaWatch(g_pNlaContext);
}

}  // namespace

int RunWatchCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  if (std::string problem = ParseWatchOptions(args, &g_watch.options); !problem.empty()) {
    return UsageError("watch", problem, err);
  }
  if (g_watch.options.common.help) {
    PrintCommandUsage("watch", out);
    return FinishOutput(out, err);
  }
  if (g_watch.options.outputFile.empty()) {
    if (const int status = RequireOpenOutput(out, err); status != kExitOk) return status;
  }
  if (const int status = ApplyCommonOptions(g_watch.options.common, err); status != kExitOk) {
    return status;
  }
  CommandConfig config;
  if (const int status = ConfigureConnectivity(config, err); status != kExitOk) return status;
  if (g_watch.options.prometheus) {
    if (const int status = ApplyExporterConfig(config, &g_watch.options.metrics, err);
        status != kExitOk) {
      return status;
    }
  }
  if (g_pNlaContext == nullptr) return NoNetworkError(0, err);
  g_watch.out = &out;
  g_watch.err = &err;

  // The networks before the first change, to compare it with, and the
  // --output file's first content.
  // A file that cannot be written at start ends the watch with status 1,
  // so that a service manager sees the failure and restarts it.
  if (!g_watch.options.outputFile.empty()) {
    g_watch.file.emplace(g_watch.options.outputFile,
                         g_watch.options.json ? OutputFormat::kJson : OutputFormat::kPrometheus,
                         g_watch.options.metrics, g_watch.options.heartbeat);
    if (!g_watch.file->Open(err)) return kExitFailure;
    g_watch.counters.startSeconds = UnixSeconds();
    g_watch.counters.lastChangeSeconds = g_watch.counters.startSeconds;
  }
  if (Listing listing; RunListing(&listing)) {
    g_watch.previous = SeeNetworks(listing);
    if (g_watch.file && !g_watch.file->Start(listing, g_watch.counters, err)) return kExitFailure;
    g_watch.lastListing = std::move(listing);
  } else if (g_watch.file) {
    return NoNetworkError(WSAGetLastError(), err);
  }

  // The same start as the dialog's Check for Network command.
  g_pNlaContext->nNotifyMode = NotifyByApc;
  g_hCallbackWnd = nullptr;
  g_pfnChangeCallback = OnChange;
  SetConsoleCtrlHandler(OnInterrupt, TRUE);
  // With --output nothing is written to the standard output, which a
  // service may well have closed.
  if (&out == &std::cout && !g_watch.file) kernel::NotifyWhenOutputReaderGone(OnReaderGone);
  const std::string netns = netlink::UsedNetworkNamespace();
  if (!netns.empty()) netlink::NotifyWhenNetworkNamespaceDeleted(OnNamespaceDeleted);
  HANDLE thread = CreateThread(nullptr, 0, WatchThread, g_pNlaContext, 0, nullptr);
  if (thread == nullptr) return ThreadError(GetLastError(), err);
  // A stop made before the thread existed is undone when it starts; one
  // asked for in that time is made again now that it does.
  if (g_watch.signalStatus != 0 || g_watch.readerGone || g_watch.namespaceDeleted) {
    StopNlaWatch(g_pNlaContext);
  }
  // The file's heartbeat and retries, until the watch thread ends.
  if (g_watch.file) g_watch.file->KeepFresh(err);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  SetConsoleCtrlHandler(OnInterrupt, FALSE);

  if (g_watch.outOfMemory) return kExitFailure;
  if (g_watch.readerGone) return kExitReaderGone;
  if (g_watch.writeError >= 0) return OutputError(g_watch.writeError, err);
  if (g_watch.namespaceDeleted) {
    err << "tarnwick-cli: network namespace " << netns << " was deleted\n";
    return kExitFailure;
  }
  if (g_watch.signalStatus != 0) return g_watch.signalStatus;
  if (g_watch.countReached) return kExitOk;
  // The watch ends by itself only when a step failed.
  return NoNetworkError(g_watch.endError, err);
}

}  // namespace tarnwick::cli
