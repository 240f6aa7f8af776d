// SPDX-License-Identifier: MIT
// Test controls of the dialog framework: painting into images, forced iconic state, observers.
#include "platform/dialogs/testing.h"

#include <QPainter>

#include "platform/dialogs/icons.h"
#include "platform/dialogs/module_state.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/window_impl.h"

namespace tarnwick::dialogs {

// Gives tests a way past window and icon handles to the Qt objects behind them, and sets the state
// that painting and IsIconic consult. PaintWindowInto redirects one synchronous WM_PAINT by
// swapping the window's paint target.
void PaintWindowInto(HWND window, QImage* image) {
  WindowImpl* impl = FindWindowImpl(window);
  if (impl == nullptr || image == nullptr) return;
  QPainter painter(image);
  PaintTarget saved = impl->paintTarget;
  impl->paintTarget = PaintTarget{&painter, image->rect()};
  SendMessageW(window, WM_PAINT, 0, 0);
  // The target points to the local painter, so it must be put back before this returns; restoring
  // the saved value also keeps nested calls correct.
  impl->paintTarget = saved;
}

void ForceIconic(HWND window, bool iconic) {
  if (WindowImpl* impl = FindWindowImpl(window)) impl->forcedIconic = iconic;
}

QWidget* WidgetOf(HWND window) {
  WindowImpl* impl = FindWindowImpl(window);
  return impl ? impl->widget() : nullptr;
}

HWND WindowOfWidget(const QWidget* widget) {
  WindowImpl* impl = WindowImplOfWidget(widget);
  return impl ? impl->hwnd() : nullptr;
}

QImage IconImageOf(HICON icon) {
  // An unknown icon handle yields a null QImage.
  const IconObject* object = FindIcon(icon);
  return object ? object->standard : QImage();
}

void SetFirstPaintObserver(void (*observer)()) { GetModuleState().firstPaint = observer; }

}  // namespace tarnwick::dialogs
