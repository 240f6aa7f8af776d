// SPDX-License-Identifier: MIT
// tarnwick-cli watch [--json] [--count N] [--list]
// Runs the dialog's change watch with a callback that prints one line per
// change notification as it comes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "nla/watch.h"
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/out_of_memory.h"

namespace tarnwick::cli {
namespace {

struct WatchOptions {
  bool json = false;
  bool list = false;
  long count = 0;  // 0: until interrupted
};

// The callback runs on the watch thread and has only a window handle to go
// on, so what it needs lives here for the one watch of the process.
struct WatchState {
  WatchOptions options;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::atomic<long> seen{0};
  std::atomic<bool> interrupted{false};
  std::atomic<bool> countReached{false};
  std::atomic<bool> outOfMemory{false};
};
WatchState g_watch;

std::string ParseWatchOptions(const Arguments& args, WatchOptions* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      options->json = true;
    } else if (arg == "--list") {
      options->list = true;
    } else if (arg == "--count") {
      if (i + 1 == args.size()) return "--count needs a number";
      const std::string& value = args[++i];
      char* end = nullptr;
      long count = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || count <= 0) {
        return "--count needs a positive number, not '" + value + "'";
      }
      options->count = count;
    } else {
      return "watch: unexpected argument '" + arg + "'";
    }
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

void PrintChange() {
  const std::string time = UtcTimestamp();
  std::ostream& out = *g_watch.out;
  if (g_watch.options.json) {
    out << nlohmann::ordered_json{{"time", time}, {"event", "change"}}.dump() << std::endl;
  } else {
    out << time << " change" << std::endl;
  }
  if (g_watch.options.list) {
    RunListCommand(g_watch.options.json ? Arguments{"--json"} : Arguments{}, out, *g_watch.err);
    out.flush();
  }
  if (g_watch.options.count > 0 && ++g_watch.seen >= g_watch.options.count) {
    // The cycle that called us sees the stop once we return and ends.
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

BOOL OnInterrupt(DWORD) {
  g_watch.interrupted = true;
  StopNlaWatch(g_pNlaContext);
  return TRUE;
}

}  // namespace

int RunWatchCommand(const Arguments& args, std::ostream& out, std::ostream& err) {
  if (std::string problem = ParseWatchOptions(args, &g_watch.options); !problem.empty()) {
    return UsageError(problem, err);
  }
  if (g_pNlaContext == nullptr) return NoNetworkError(err);
  g_watch.out = &out;
  g_watch.err = &err;

  // The same start as the dialog's Check for Network command.
  g_pNlaContext->nNotifyMode = NotifyByApc;
  g_hCallbackWnd = nullptr;
  g_pfnChangeCallback = OnChange;
  SetConsoleCtrlHandler(OnInterrupt, TRUE);
  HANDLE thread = CreateThread(nullptr, 0, NlaWatchThread, g_pNlaContext, 0, nullptr);
  if (thread == nullptr) {
    err << "tarnwick-cli: the watch thread cannot be started\n";
    return kExitFailure;
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  SetConsoleCtrlHandler(OnInterrupt, FALSE);
  if (g_watch.outOfMemory) return kExitFailure;
  if (g_watch.interrupted || g_watch.countReached) return kExitOk;
  // The watch ends by itself only when a step failed.
  return NoNetworkError(err);
}

}  // namespace tarnwick::cli
