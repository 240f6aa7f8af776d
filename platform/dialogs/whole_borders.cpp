// SPDX-License-Identifier: MIT
// The frame of a scroll area drawn again above its children.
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
                             event->type() == QEvent::FocusOut)) {
      update();
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    const qreal ratio = devicePixelRatioF();
    if (ratio == std::floor(ratio) || area_->frameShape() == QFrame::NoFrame) return;
    QStyleOptionFrame option;
    option.initFrom(area_);
    option.rect = rect();
    option.frameShape = area_->frameShape();
    option.lineWidth = area_->lineWidth();
    option.midLineWidth = area_->midLineWidth();
    if (area_->frameShadow() == QFrame::Sunken) option.state |= QStyle::State_Sunken;
    if (area_->frameShadow() == QFrame::Raised) option.state |= QStyle::State_Raised;
    QPainter painter(this);
    area_->style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, area_);
  }

 private:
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
