// SPDX-License-Identifier: MIT
// getopt_long over a command's arguments, and the common options.
#include "tools/tarnwick-cli/options.h"

#include <getopt.h>

#include <charconv>
#include <utility>
#include <limits>

#include "platform/connectivity/connectivity_config.h"
#include "platform/connectivity/shown_bytes.h"
#include "platform/kernel/debug_output.h"
#include "platform/netlink/provider/default_provider.h"
#include "tools/tarnwick-cli/exit_codes.h"

namespace tarnwick::cli {
namespace {

// Wraps getopt_long for the program and its commands, and carries the common options through to
// the provider. ParseOptions fills a CommonOptions and hands the other keys to the caller's
// handler. ApplyCommonOptions acts on the debug and namespace options at once, but only gathers
// the connectivity ones in the static ProbeChoice. ConfigureConnectivity later takes that choice
// and resets it, so it has to run after ApplyCommonOptions for the options to count.
constexpr int kProbeUri = 400;
constexpr int kNoProbe = 401;

// These keys share one scan with the command's own table, so a command must not reuse them for
// another meaning.
constexpr OptionDef kCommon[] = {
    {"help", 'h', false},
    {"netns", 'n', true},
    {"debug", 'v', false},
    {"probe-uri", kProbeUri, true},
    {"no-probe", kNoProbe, false},
};

// The option as the user wrote it, for messages.
std::string Shown(int key, std::span<const OptionDef> defs) {
  for (std::span<const OptionDef> table : {defs, std::span<const OptionDef>(kCommon)}) {
    for (const OptionDef& def : table) {
      if (def.key == key) return std::string("--") + def.name;
    }
  }
  return std::string{'-', static_cast<char>(key)};
}

// The connectivity options seen so far, before the command's name and
// after it.
struct ProbeChoice {
  bool noProbe = false;
  std::optional<std::string> uri;
};

// One object for the whole process, so that options applied in separate calls add up until
// ConfigureConnectivity takes them.
ProbeChoice& Probe() {
  static ProbeChoice choice;
  return choice;
}

bool Known(int key, std::span<const OptionDef> defs) {
  // Shown gives "--name" for a key found in a table and "-x" otherwise, so the second character
  // tells the two apart.
  return Shown(key, defs)[1] == '-';
}

}  // namespace

std::string ParseOptions(const Arguments& args, std::span<const OptionDef> defs,
                         const OptionHandler& onOption, CommonOptions* common,
                         std::vector<std::string>* operands, bool stopAtOperand) {
  // getopt_long wants a writable argv with the program's name first.
  std::vector<std::string> storage{"tarnwick-cli"};
  storage.insert(storage.end(), args.begin(), args.end());
  // The pointers lead into the strings of storage, which must not grow or change from here on.
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // "+": stop at the first operand; ":": report a missing value as ':'.
  std::string shortOptions = stopAtOperand ? "+:" : ":";
  std::vector<option> longOptions;
  for (std::span<const OptionDef> table : {defs, std::span<const OptionDef>(kCommon)}) {
    for (const OptionDef& def : table) {
      longOptions.push_back({def.name, def.takesValue ? required_argument : no_argument, nullptr,
                             def.key});
      // Keys from 256 up have no short form. With only "version" (257) added to the common options
      // and stopAtOperand set, the string becomes "+:hn:v".
      if (def.key < 256) {
        shortOptions += static_cast<char>(def.key);
        if (def.takesValue) shortOptions += ':';
      }
    }
  }
  // getopt_long finds the table's end by this all-zero entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  optind = 0;  // a fresh scan: commands may be parsed more than once a process
  // Silences getopt_long's own messages; the caller gets the text as the result instead.
  opterr = 0;
  const int argc = static_cast<int>(storage.size());
  for (;;) {
    const int key = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (key == -1) break;
    if (key == '?') {
      const std::string arg = argv[static_cast<std::size_t>(optind) - 1];
      // optopt is 0 for an unknown long option. For a long option given a value it does not take,
      // such as --help=x, it is that option's key, and for an unknown short option it is the
      // letter.
      if (optopt == 0) return "unknown option '" + arg + "'";
      if (arg.starts_with("--") && Known(optopt, defs)) return Shown(optopt, defs) + " takes no value";
      return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    }
    if (key == ':') return Shown(optopt, defs) + " needs a value";
    const std::string value = optarg != nullptr ? optarg : "";
    switch (key) {
      case 'h':
        common->help = true;
        break;
      case 'v':
        common->debug = true;
        break;
      case 'n':
        // "--netns=" arrives here as an empty value. It has to be refused, since
        // ApplyCommonOptions reads an empty netns as not given.
        if (value.empty()) return "--netns needs a name";
        common->netns = value;
        break;
      case kProbeUri:
        if (value.empty()) return "--probe-uri needs a URI";
        if (std::string why = connectivity::UriProblem(value); !why.empty()) {
          return "--probe-uri: " + why;
        }
        common->probeUri = value;
        break;
      case kNoProbe:
        common->noProbe = true;
        break;
      default:
        // The first problem ends the scan, with *common perhaps partly filled and *operands
        // untouched.
        if (std::string problem = onOption(key, value); !problem.empty()) return problem;
    }
  }
  // getopt_long has moved the operands behind the options in argv.
  for (int i = optind; i < argc; ++i) operands->push_back(argv[static_cast<std::size_t>(i)]);
  return {};
}

int ApplyCommonOptions(const CommonOptions& common, std::ostream& err) {
  // Comes first, so that debug output made while entering the namespace is copied too.
  if (common.debug) kernel::CopyDebugOutputToStderr(true);
  if (!common.netns.empty()) {
    std::string error;
    if (!netlink::UseNetworkNamespace(common.netns, &error)) {
      err << "tarnwick-cli: " << connectivity::ShownMessage(error) << "\n";
      return kExitFailure;
    }
  }
  ProbeChoice& choice = Probe();
  // Once set, noProbe stays set, while a later URI replaces an earlier one: A in one call and B in
  // the next leaves B.
  choice.noProbe = choice.noProbe || common.noProbe;
  if (common.probeUri) choice.uri = common.probeUri;
  return kExitOk;
}

int ConfigureConnectivity(CommandConfig& config, std::ostream& err) {
  // Taken once per command (commands may run more than once a process).
  const ProbeChoice choice = std::exchange(Probe(), ProbeChoice{});
  // Checked here rather than in ParseOptions because the two options may come from different
  // calls.
  if (choice.noProbe && choice.uri) {
    err << "tarnwick-cli: --probe-uri and --no-probe exclude each other\n";
    return kExitBadInput;
  }
  // --no-probe needs no file, so a broken one cannot stop it; --probe-uri
  // replaces the file's URI only.
  if (choice.noProbe) return kExitOk;
  const connectivity::ConfigFile* file = config.File(err);
  if (file == nullptr) return kExitBadInput;
  std::string error;
  std::optional<connectivity::ConnectivityConfig> checks =
      connectivity::ConnectivityConfigFrom(*file, &error);
  if (!checks) {
    err << "tarnwick-cli: " << error << "\n";
    return kExitBadInput;
  }
  // Only after the file's settings are read, so that its other values still hold.
  if (choice.uri) checks->uri = *choice.uri;
  netlink::UseConnectivityChecks(*checks);
  return kExitOk;
}

std::string ParseCount(const std::string& option, const std::string& value, long* count) {
  long parsed = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, parsed);
  // Out of range with the whole value consumed is a number that does not fit a long. With trailing
  // text, as in "99999999999999999999x", the general message below applies.
  if (error == std::errc::result_out_of_range && stop == end) {
    return option + " " + value + " is too large (at most " +
           std::to_string(std::numeric_limits<long>::max()) + ")";
  }
  // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail, "12x" stops early,
  // and "0" parses but is not positive. *count is left alone on failure.
  if (value.empty() || error != std::errc() || stop != end || parsed <= 0) {
    return option + " needs a positive number, not '" + value + "'";
  }
  *count = parsed;
  return {};
}

}  // namespace tarnwick::cli
