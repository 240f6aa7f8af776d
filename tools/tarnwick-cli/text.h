// SPDX-License-Identifier: MIT
// UTF-16 texts of the NLA client as UTF-8 for the terminal.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::cli {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace tarnwick::cli
