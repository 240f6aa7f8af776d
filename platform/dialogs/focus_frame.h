// SPDX-License-Identifier: MIT
// The focus frame of controls that show no focus of their own: an empty
// list view, a read-only text pane without a caret.
#pragma once

#include <QAbstractScrollArea>
#include <QWidget>

namespace tarnwick::dialogs {

// Draws the frame along the inside of `viewport`; call at the end of the
// viewport's paint event.
void PaintFocusFrame(QWidget* viewport);

// A scrolled viewport moves the pixels it has painted, the frame's among
// them: while `area` has the focus, a scroll repaints the whole viewport,
// so the frame stays along its edges and leaves no marks on the text.
void RepaintFocusFrameOnScroll(QAbstractScrollArea* area);

}  // namespace tarnwick::dialogs
