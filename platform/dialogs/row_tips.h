// SPDX-License-Identifier: MIT
// Tooltips of a list view's rows, from the program: the text for the row
// whose first cell shows `name` (empty: none), asked when one is shown.
#pragma once

#include <functional>
#include <string>

namespace tarnwick::dialogs {

// Set before the dialog runs (on the thread that will run it).
void SetRowToolTips(std::function<std::u16string(const std::u16string& name)> source);
std::u16string RowToolTip(const std::u16string& name);

}  // namespace tarnwick::dialogs
