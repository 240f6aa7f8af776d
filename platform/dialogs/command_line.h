// SPDX-License-Identifier: MIT
// The dialog program's own command line: --help, --version, and Qt's
// options for the display, which Qt reads itself.
#pragma once

#include <string>

namespace tarnwick::dialogs {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::string refusal;  // kRefuse: the one line that says why (no newline)
};

// What the arguments ask for. An option that is neither the program's nor
// Qt's, or an argument that is no option, is refused.
CommandLine ReadCommandLine(const std::string& program, int argc, char** argv);

// The text of --help, ending in a newline.
std::string HelpText(const std::string& program);

}  // namespace tarnwick::dialogs
