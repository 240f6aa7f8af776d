// SPDX-License-Identifier: MIT
// Texts from the environment or the command line, made safe to print on a
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::dialogs {

// `text` with nothing a terminal would act on, by tarnwick-cli's rule: ESC
// as \e, the other C0 controls and DEL as \xNN, C1 controls as \uNNNN, a
// byte that is no part of valid UTF-8 as \xNN, a backslash as \\.
std::string TerminalText(std::string_view text);

}  // namespace tarnwick::dialogs
