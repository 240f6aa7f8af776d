// SPDX-License-Identifier: MIT
// The framework's part of a dialog program's entry point.
#pragma once

#include <string>

namespace tarnwick::dialogs {

// A warning (UTF-8) shown in a message box once the application runs,
// before its InitInstance: what the program found wrong while it started.
void ShowWarningAtStartup(const std::string& text);

// Answers --version before anything of the window system is needed;
// otherwise runs the application object (AfxWinMain). A program's `main`
// calls it once it has made its own start-up choices (such as the socket
// library's default provider). `whenRunning`, when given, is called once
// the command line asks for the windows, before the window system is
// reached: work the program starts early to have it ready by the time
// its window shows (never for --help, --version or a refused argument).
int RunDialogProgram(int argc, char** argv, void (*whenRunning)() = nullptr);

}  // namespace tarnwick::dialogs
