// SPDX-License-Identifier: MIT
// Texts of the NLA client for the terminal: UTF-8, with control characters
// shown escaped, measured in terminal cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::cli {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// A byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8);

// `utf8` with nothing a terminal would act on: the dialog's rule
// (ShownText, app/report/shown_text.h): ESC as \e, the other C0 controls
// and DEL as \xNN, C1 controls as \uNNNN, a byte that is no part of valid
// UTF-8 as \xNN, a backslash as \\. Everything else is kept.
std::string TerminalText(std::string_view utf8);

// The cells a terminal gives `utf8` (wide East Asian characters take two,
// combining marks none), whatever the process's locale. Meant for texts
// without controls, such as those TerminalText makes.
std::size_t TerminalWidth(std::string_view utf8);

}  // namespace tarnwick::cli
