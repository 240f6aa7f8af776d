// SPDX-License-Identifier: MIT
// The framework's part of a dialog program's entry point: --version is
// answered before anything of the window system is needed; otherwise the
// framework runs the application.
#include "platform/dialogs/entry_main.h"

#include <cstdio>
#include <cstring>

#include "platform/dialogs/winapp.h"

namespace tarnwick::dialogs {

int RunDialogProgram(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const bool written = std::printf("tarnwick " TARNWICK_VERSION "\n") > 0;
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  return AfxWinMain(argc, argv);
}

}  // namespace tarnwick::dialogs
