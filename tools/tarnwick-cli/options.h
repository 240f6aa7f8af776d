// SPDX-License-Identifier: MIT
// Command-line options in the getopt_long style: --opt=value, --opt value,
// short forms, and the options every command takes.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/tarnwick-cli/command_config.h"
#include "tools/tarnwick-cli/commands.h"

namespace tarnwick::cli {

// An option of one command: its long name, and its key (the short letter,
// or a number above 255 for a long-only option).
struct OptionDef {
  const char* name;
  int key;
  bool takesValue;
};

// The options every command takes: -h/--help, -n/--netns NAME, -v/--debug,
// and the connectivity check's --probe-uri=URI and --no-probe.
struct CommonOptions {
  bool help = false;
  bool debug = false;
  std::string netns;
  std::optional<std::string> probeUri;
  bool noProbe = false;
};

// Called with an option's key and value ("" without one); returns what is
// wrong with the value, or "".
using OptionHandler = std::function<std::string(int key, const std::string& value)>;

// Parses `args` with getopt_long against `defs` and the common options; the
// other arguments go to *operands. With `stopAtOperand` the first operand
// ends the options (for the program's own options before the command).
// Returns what is wrong with the command line, or "".
std::string ParseOptions(const Arguments& args, std::span<const OptionDef> defs,
                         const OptionHandler& onOption, CommonOptions* common,
                         std::vector<std::string>* operands, bool stopAtOperand = false);

// Enters the network namespace and turns the debug copy on, as asked, and
// keeps the connectivity options for ConfigureConnectivity. kExitOk, or
// kExitFailure after saying why on `err`.
int ApplyCommonOptions(const CommonOptions& common, std::ostream& err);

// Sets the provider's connectivity checks up from tarnwick.conf's
// [connectivity] (read through `config` unless --no-probe) and the options
// given before and after the command's name. kExitOk, or kExitBadInput
// after saying what is wrong on `err`.
int ConfigureConnectivity(CommandConfig& config, std::ostream& err);

// Reads a count of 1 or more; refuses what does not fit, rather than
// clamping it. Returns what is wrong, or "".
std::string ParseCount(const std::string& option, const std::string& value, long* count);

}  // namespace tarnwick::cli
