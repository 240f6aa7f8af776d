// SPDX-License-Identifier: MIT
// Whole borders on scrolled controls at fractional scale factors.
#pragma once

#include <QAbstractScrollArea>

namespace tarnwick::dialogs {

// At a fractional device pixel ratio (150%) the right and bottom lines of a
// scroll area's frame fall half over its viewport and scroll bars, which
// paint over them. Where the ratio is fractional, this draws the frame
// again above them, so that every border is whole; elsewhere it does
// nothing.
void KeepWholeBorders(QAbstractScrollArea* area);

}  // namespace tarnwick::dialogs
