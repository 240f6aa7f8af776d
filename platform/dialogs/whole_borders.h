// SPDX-License-Identifier: MIT
// Whole, visible borders on scrolled controls, at fractional scale factors
// and under dark themes.
#pragma once

#include <QAbstractScrollArea>

namespace tarnwick::dialogs {

// At a fractional device pixel ratio (150%) the right and bottom lines of a
// scroll area's frame fall half over its viewport and scroll bars, which
// paint over them. Where the ratio is fractional, this draws the frame
// again above them, so that every border is whole. At every ratio it draws
// the frame's outer line in a colour halfway between the palette's window
// and window text, so that the border shows under light and dark themes.
void KeepWholeBorders(QAbstractScrollArea* area);

}  // namespace tarnwick::dialogs
