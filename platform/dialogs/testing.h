// SPDX-License-Identifier: MIT
// Test controls of the dialog framework: a place to install a message-box
// presenter, painting into an image, a forced minimised state, and access to
// the Qt widgets behind windows.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/dialogs/resources.h"
#include "platform/dialogs/win_defs.h"

namespace tarnwick::dialogs {

struct MessageBoxRequest {
  HWND owner;  // a box of another thread: the main window, when there is one
  std::u16string text;
  std::u16string caption;
  UINT type;
  bool fromOtherThread;
};

// Shows message boxes instead of the real ones. Runs on the UI thread.
class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // A box of the UI thread: answered before this returns.
  virtual int ShowModal(const MessageBoxRequest& request) = 0;
  // A box of another thread: answered later by calling `reply` on the UI
  // thread (a reply after the framework has cancelled the box is ignored).
  virtual void Show(const MessageBoxRequest& request, std::function<void(int)> reply) = 0;
};

// Null restores the real message boxes.
void SetMessageBoxPresenter(MessageBoxPresenter* presenter);

// Runs WM_PAINT of the window with its device context drawing into `image`.
void PaintWindowInto(HWND window, QImage* image);
// Makes IsIconic report the window as minimised (or not) whatever its
// real state.
void ForceIconic(HWND window, bool iconic);

QWidget* WidgetOf(HWND window);
HWND WindowOfWidget(const QWidget* widget);
// The image that DrawIcon draws for the icon (the standard size).
QImage IconImageOf(HICON icon);

// Called once, when a dialog window paints for the first time (for
// measuring start-up).
void SetFirstPaintObserver(void (*observer)());

// Message boxes of other threads that are waiting or open, abandoned ones
// included.
int PendingThreadMessageBoxes();
// Answers IDCANCEL to the boxes that the closing of the main window left
// unanswered (AbandonThreadMessageBoxes), so that a test can end their
// threads.
void ReleaseAbandonedMessageBoxes();

}  // namespace tarnwick::dialogs
