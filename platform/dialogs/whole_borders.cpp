// SPDX-License-Identifier: MIT
// The frame of a scroll area drawn again above its children, with an outer
// line that shows on any palette.
#include "platform/dialogs/whole_borders.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <cmath>

namespace tarnwick::dialogs {
namespace {

// A child on top of the others that shows only the area's frame and takes
// no input.
class FrameOverlay : public QWidget {
 public:
  explicit FrameOverlay(QAbstractScrollArea* area) : QWidget(area), area_(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area->installEventFilter(this);
    Follow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                             event->type() == QEvent::LayoutRequest)) {
      Follow();
    }
    if (watched == area_ && (event->type() == QEvent::FocusIn ||
                             event->type() == QEvent::FocusOut ||
                             event->type() == QEvent::PaletteChange)) {
      update();
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    if (area_->frameShape() == QFrame::NoFrame) return;
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio)) PaintStyleFrame(&painter);
    // The outermost line in a colour halfway between the window's and its
    // text's: a border that shows on light and dark palettes alike (a style
    // draws it in a shade of the window colour, which a dark theme's
    // palette can make all but vanish against the window).
    const QPalette& palette = area_->palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    const QColor line((window.red() + text.red()) / 2, (window.green() + text.green()) / 2,
                      (window.blue() + text.blue()) / 2);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(line, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  // The style's own frame, drawn again above the viewport and scroll bars.
  void PaintStyleFrame(QPainter* painter) {
    QStyleOptionFrame option;
    option.initFrom(area_);
    option.rect = rect();
    option.frameShape = area_->frameShape();
    option.lineWidth = area_->lineWidth();
    option.midLineWidth = area_->midLineWidth();
    if (area_->frameShadow() == QFrame::Sunken) option.state |= QStyle::State_Sunken;
    if (area_->frameShadow() == QFrame::Raised) option.state |= QStyle::State_Raised;
    area_->style()->drawControl(QStyle::CE_ShapedFrame, &option, painter, area_);
  }

  // Over the whole area, above its children: the area lays out its scroll
  // bars after the event that brought us here, so we go up again after it.
  void Follow() {
    setGeometry(area_->rect());
    raise();
    QTimer::singleShot(0, this, [this] { raise(); });
  }

  QAbstractScrollArea* area_;
};

}  // namespace

void KeepWholeBorders(QAbstractScrollArea* area) { new FrameOverlay(area); }

}  // namespace tarnwick::dialogs
