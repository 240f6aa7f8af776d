// SPDX-License-Identifier: MIT
// The program's source of row tooltips.
#include "platform/dialogs/row_tips.h"

namespace tarnwick::dialogs {
namespace {

std::function<std::u16string(const std::u16string&)>& Source() {
  static std::function<std::u16string(const std::u16string&)> source;
  return source;
}

}  // namespace

void SetRowToolTips(std::function<std::u16string(const std::u16string& name)> source) {
  Source() = std::move(source);
}

std::u16string RowToolTip(const std::u16string& name) { return Source() ? Source()(name) : std::u16string(); }

}  // namespace tarnwick::dialogs
