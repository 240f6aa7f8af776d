// SPDX-License-Identifier: MIT
// Draws the focus frame in the palette's highlight colour.
#include "platform/dialogs/focus_frame.h"

#include <QPainter>
#include <QPen>
#include <QScrollBar>

namespace tarnwick::dialogs {

void PaintFocusFrame(QWidget* viewport) {
  QPainter painter(viewport);
  QPen pen(viewport->palette().color(QPalette::Active, QPalette::Highlight));
  pen.setWidth(2);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A 2-pixel pen centred one pixel in from the edge covers the outer two
  // pixel rows and columns.
  painter.drawRect(QRectF(viewport->rect()).adjusted(1, 1, -1, -1));
}

void RepaintFocusFrameOnScroll(QAbstractScrollArea* area) {
  for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
    QObject::connect(bar, &QScrollBar::valueChanged, area, [area] {
      if (area->hasFocus()) area->viewport()->update();
    });
  }
}

}  // namespace tarnwick::dialogs
