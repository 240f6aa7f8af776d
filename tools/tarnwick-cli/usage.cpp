// SPDX-License-Identifier: MIT
// Usage, help and version texts, and the common error messages.
#include "tools/tarnwick-cli/commands.h"
#include "platform/connectivity/shown_bytes.h"
#include "platform/sockets/winsock.h"
#include "tools/tarnwick-cli/exit_codes.h"
#include "tools/tarnwick-cli/out_of_memory.h"

namespace tarnwick::cli {
namespace {

// The Prometheus format's options, for list and watch.
#define METRICS_HELP                                                              \
  "      --label=NAME=VALUE\n"                                                    \
  "                       a label on every series (as often as wanted)\n"         \
  "      --interface=PATTERN\n"                                                   \
  "                       only networks with an interface that matches PATTERN\n" \
  "      --exclude-interface=PATTERN\n"                                           \
  "                       not the networks whose interfaces all match one\n"

// One row of the help table. The views point at string literals, so rows can be copied or pointed
// to for the whole run.
struct CommandHelp {
  std::string_view name;
  // Kept without "usage: " in front, because PrintUsage indents it in a list while
  // PrintCommandUsage and UsageError put that word before it.
  std::string_view synopsis;
  // Ends with a line feed of its own; PrintCommandUsage adds one more to get the blank line before
  // the common options.
  std::string_view options;
};

// The order here is the order of the synopses in PrintUsage. The metrics options are a macro
// rather than a constant because adjacent literals join at compile time, which a string_view
// cannot do. Defaults are typed into the text: the 60 of --heartbeat repeats
// WatchOptions::heartbeat and has to change with it.
constexpr CommandHelp kHelp[] = {
    {"list", "tarnwick-cli [OPTIONS] list [-a] [-j [-p] | -f FORMAT] [--replay FILE]",
     "The networks and the report, as the dialog shows them.\n"
     "  -a, --all            also the host sides of containers' links, marked\n"
     "                       (container port): ports of a container's network\n"
     "  -j, --json           one JSON object (compact; see -p)\n"
     "  -p, --pretty         indent the JSON\n"
     "  -f, --format=FORMAT  table (the default), json or prometheus\n"
     "      --replay=FILE    the networks of snapshot FILE instead of the kernel's\n"
     "With -f prometheus (also from tarnwick.conf's [exporter] section):\n"
     METRICS_HELP},
    {"record", "tarnwick-cli [OPTIONS] record [--replay IN] FILE",
     "Saves the networks the provider reports to snapshot FILE ('-': standard output).\n"
     "      --replay=IN      record the networks of snapshot IN instead\n"},
    {"watch", "tarnwick-cli [OPTIONS] watch [-j | -f FORMAT [-o FILE [--heartbeat S]]] [-c N] [-l]",
     "A line per change of the networks, saying what changed, until interrupted.\n"
     "  -j, --json           JSON Lines: one compact object per change\n"
     "  -f, --format=FORMAT  text (the default), json or prometheus (needs -o)\n"
     "  -o, --output=FILE    keep FILE holding the listing in FORMAT instead,\n"
     "                       replaced whole at start, after every change and at\n"
     "                       every heartbeat; a failed write is retried\n"
     "      --heartbeat=S    with -o: write FILE again every S seconds (60)\n"
     "  -c, --count=N        end after N changes\n"
     "  -l, --list           the new listing with each change\n"
     "With -f prometheus (also from tarnwick.conf's [exporter] section):\n"
     METRICS_HELP},
};

#undef METRICS_HELP

// Must end with a line feed and no blank line, since PrintUsage carries on the same list with
// --version. That option is left out here, so a single command's help does not show it.
constexpr std::string_view kCommonOptions =
    "Options of every command (before or after its name):\n"
    "  -n, --netns=NAME     run in network namespace NAME (/run/netns/NAME), as ip -n\n"
    "  -v, --debug          copy the debug strings to standard error\n"
    "      --probe-uri=URI  check each network's internet at URI (http or https),\n"
    "                       whatever tarnwick.conf says\n"
    "      --no-probe       no connectivity checks, whatever tarnwick.conf says\n"
    "  -h, --help           this help\n";

// Numbers written out by hand, not built from the constants the commands return, so a changed
// status has to be changed here too.
constexpr std::string_view kExitStatuses =
    "Exit status: 0 success; 1 failure (no network lookup, output cannot be\n"
    "written or is closed, no namespace); 2 bad command line, snapshot file or\n"
    "tarnwick.conf; 130 and 143 after SIGINT and SIGTERM; 141 when the output's\n"
    "reader goes away.\n";

}  // namespace

void PrintUsage(std::ostream& out) {
  out << "usage: tarnwick-cli [OPTIONS] COMMAND [ARGS]\n"
         "       tarnwick-cli help [COMMAND] | --help | --version\n"
         "\n";
  for (const CommandHelp& help : kHelp) {
    out << "  " << help.synopsis << "\n";
  }
  // These summaries do not come from kHelp: a new command needs a line here and a place in
  // UsageError's list of commands as well as its table row.
  out << "\n"
         "Commands:\n"
         "  list    the networks and the report, as the dialog shows them\n"
         "  record  save the networks the provider reports to a snapshot file\n"
         "  watch   print a line at every change of the networks, until interrupted\n"
         "\n"
      << kCommonOptions << "      --version        the program's version\n\n"
      << kExitStatuses;
}

// Only an exact name finds its row; an empty or unknown one falls through to the general usage, so
// something is printed for every input.
void PrintCommandUsage(std::string_view command, std::ostream& out) {
  for (const CommandHelp& help : kHelp) {
    if (help.name != command) continue;
    out << "usage: " << help.synopsis << "\n\n" << help.options << "\n" << kCommonOptions << "\n"
        << kExitStatuses;
    return;
  }
  PrintUsage(out);
}

// TARNWICK_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
void PrintVersion(std::ostream& out) { out << "tarnwick-cli " TARNWICK_VERSION "\n"; }

// Returns the exit status so that a caller can report and leave in one statement, as
// RunWatchCommand does. For "watch" with --heartbeat but no --output, the first line is
// "tarnwick-cli: watch: --heartbeat needs --output", followed by watch's synopsis and the hint.
int UsageError(std::string_view command, const std::string& problem, std::ostream& err) {
  err << "tarnwick-cli: ";
  if (!command.empty()) err << command << ": ";
  // The problem may quote the command line: shown escaped and cut.
  err << connectivity::ShownMessage(problem) << "\n";
  // Stays null when the command is empty or not in the table, which selects the general usage line
  // below.
  const CommandHelp* help = nullptr;
  for (const CommandHelp& candidate : kHelp) {
    if (candidate.name == command) help = &candidate;
  }
  if (help != nullptr) {
    err << "usage: " << help->synopsis << "\n"
        << "Try 'tarnwick-cli " << command << " --help' for more.\n";
  } else {
    err << "usage: tarnwick-cli [OPTIONS] COMMAND [ARGS]  (COMMAND: list, record, watch)\n"
           "Try 'tarnwick-cli --help' for more.\n";
  }
  return kExitBadInput;
}

// `cause` is a Winsock error code, passed in rather than read here, so the caller must fetch it
// before another call replaces it; the watch thread saves its own in endError for this. The cause
// picks only the message: the status is the same for each, and PrintChange ignores it to keep
// watching.
int NoNetworkError(int cause, std::ostream& err) {
  switch (cause) {
    case WSAEMFILE:
      err << "tarnwick-cli: cannot look up the networks: too many open files\n";
      break;
    case WSA_NOT_ENOUGH_MEMORY:
      err << kOutOfMemoryMessage;
      break;
    // Also taken for 0, which RunWatchCommand passes when there is no NLA context and so no error
    // code to explain it.
    default:
      err << "There is no logical network available on this system\n";
  }
  return kExitFailure;
}

}  // namespace tarnwick::cli
