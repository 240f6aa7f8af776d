// SPDX-License-Identifier: MIT
// The framework's part of a dialog program's entry point: --help, --version
// and a refused argument are answered before anything of the window system
// is needed; otherwise the framework runs the application.
#include "platform/dialogs/entry_main.h"

#include <cstdio>
#include <string>

#include "platform/dialogs/command_line.h"
#include "platform/dialogs/winapp.h"

namespace tarnwick::dialogs {
namespace {

int Print(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int RunDialogProgram(int argc, char** argv, void (*whenRunning)()) {
  const std::string program = "tarnwick";
  const CommandLine line = ReadCommandLine(program, argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      return Print(HelpText(program));
    case CommandLine::Action::kVersion:
      return Print(program + " " TARNWICK_VERSION "\n");
    case CommandLine::Action::kRefuse:
      std::fprintf(stderr, "%s\n", line.refusal.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  if (whenRunning != nullptr) whenRunning();
  return AfxWinMain(argc, argv);
}

}  // namespace tarnwick::dialogs
