// SPDX-License-Identifier: MIT
// Bytes from outside (a server's answer, tarnwick.conf, the command line)
// as a message or a log line shows them: nothing a terminal or a log
// reader would act on, and never more than a few hundred of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::connectivity {

// How many bytes of an outside value a message shows.
inline constexpr std::size_t kShownBytesCap = 200;

// Printable ASCII as it is; a backslash as \\, every other byte as \xNN;
// at most `cap` bytes of that, "..." after a cut.
std::string ShownBytes(std::string_view bytes, std::size_t cap = kShownBytesCap);

// The same in double quotes.
std::string QuotedBytes(std::string_view bytes, std::size_t cap = kShownBytesCap);

// A whole message that may hold outside bytes, as a program prints it: its
// bytes outside printable ASCII as \xNN (backslashes kept, so that values
// shown by ShownBytes inside it stay as they are), at most `cap` bytes.
std::string ShownMessage(std::string_view message, std::size_t cap = 4 * kShownBytesCap);

}  // namespace tarnwick::connectivity
