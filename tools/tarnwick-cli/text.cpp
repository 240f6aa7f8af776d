// SPDX-License-Identifier: MIT
// UTF-16 texts of the NLA client as UTF-8 for the terminal.
#include "tools/tarnwick-cli/text.h"

#include "platform/kernel/kernel.h"

namespace tarnwick::cli {

std::string ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), units, converted.data(), size, nullptr, nullptr);
  return converted;
}

}  // namespace tarnwick::cli
