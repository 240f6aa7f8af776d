// SPDX-License-Identifier: MIT
// The framework's part of a dialog program's entry point.
#pragma once

namespace tarnwick::dialogs {

// Answers --version before anything of the window system is needed;
// otherwise runs the application object (AfxWinMain). A program's `main`
// calls it once it has made its own start-up choices (such as the socket
// library's default provider).
int RunDialogProgram(int argc, char** argv);

}  // namespace tarnwick::dialogs
