// SPDX-License-Identifier: MIT
// Driving dialogs in tests: run code inside the modal loop of the next
// dialog that opens, send real key and mouse events to its window, find
// its controls by id; an offscreen application for a test process that
// makes its own.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dialogs/win_defs.h"

class CDialog;

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tarnwick::testing {

// Processes events until `condition` holds or the time is up; returns it.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs `body` inside the modal loop of the next framework dialog that is
// shown (active and exposed) after this call. If none opens within the
// time, the test fails.
void WhenDialogOpens(std::function<void(QDialog* dialog)> body, int timeoutMs = 10000);

// Ends every framework dialog still running once the time is up, so that
// a broken test fails instead of hanging.
class ModalWatchdog {
 public:
  explicit ModalWatchdog(int timeoutMs = 20000);
  ~ModalWatchdog();
  ModalWatchdog(const ModalWatchdog&) = delete;
  ModalWatchdog& operator=(const ModalWatchdog&) = delete;

 private:
  QObject* timer_;
};

// Real input through the dialog's window.
void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
void ClickAt(QWidget* window, QPoint position, Qt::MouseButton button = Qt::LeftButton);
// Asks the window to close, as the window manager's close button does.
void CloseWindow(QWidget* window);

// The control of a framework dialog with that id.
QWidget* Control(QDialog* dialog, int id);
// The controls with those ids, in order.
std::vector<QWidget*> Controls(QDialog* dialog, std::initializer_list<int> ids);
// The widget with the focus now and after each of `presses` Tab presses.
std::vector<QWidget*> FocusThroughTabs(QDialog* window, int presses);
HWND HwndOf(QWidget* widget);

// The framework dialogs that are visible now.
QList<QDialog*> VisibleDialogs();

// A QApplication on Qt's offscreen platform, for a test process that has
// none: the child of RunInNetworkNamespace, in the binaries that make no
// application before they fork it.
class OffscreenApplication {
 public:
  explicit OffscreenApplication(std::string name);
  ~OffscreenApplication();
  OffscreenApplication(const OffscreenApplication&) = delete;
  OffscreenApplication& operator=(const OffscreenApplication&) = delete;

 private:
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> application_;
};

// Runs `dialog` modal as the application's main window with `body` inside
// its loop; Esc then ends it, and it must end with IDCANCEL. A watchdog ends
// it should it still be open after `timeoutMs`.
void RunMainDialog(CDialog& dialog, const std::function<void(QDialog* window)>& body,
                   int timeoutMs = 60000);

}  // namespace tarnwick::testing
