// SPDX-License-Identifier: MIT
// The focus frame of controls that show no focus of their own: an empty
// list view, a read-only text pane without a caret.
#pragma once

#include <QWidget>

namespace tarnwick::dialogs {

// Draws the frame along the inside of `viewport`; call at the end of the
// viewport's paint event.
void PaintFocusFrame(QWidget* viewport);

}  // namespace tarnwick::dialogs
