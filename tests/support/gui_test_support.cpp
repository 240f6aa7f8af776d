// SPDX-License-Identifier: MIT
#include "tests/support/gui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "platform/dialogs/dialog.h"
#include "platform/dialogs/testing.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/winapp.h"

namespace tarnwick::testing {

// The condition is tested before events are processed, so one that already holds returns at once
// without running the event loop. When time runs out it is tested once more, so a change made by
// the last round of events still counts.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    if (elapsed.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(1);
  }
  return true;
}

QList<QDialog*> VisibleDialogs() {
  QList<QDialog*> dialogs;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    // Dialogs that have no window in the dialogs framework, such as plain Qt ones, are left out.
    if (dialog != nullptr && dialog->isVisible() && dialogs::WindowOfWidget(dialog) != nullptr) {
      dialogs.append(dialog);
    }
  }
  return dialogs;
}

void WhenDialogOpens(std::function<void(QDialog* dialog)> body, int timeoutMs) {
  // Dialogs already visible at the call are remembered, so that only a newly shown one gets
  // `body`.
  QSet<QDialog*> before;
  for (QDialog* dialog : VisibleDialogs()) before.insert(dialog);
  auto* timer = new QTimer(qApp);
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  // The call returns before the timer first fires, so the lambda holds copies, with the elapsed
  // time behind a shared pointer. The modal loop, once entered, delivers the ticks.
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    for (QDialog* dialog : VisibleDialogs()) {
      if (before.contains(dialog)) continue;
      QWindow* window = dialog->windowHandle();
      if (window == nullptr || !window->isExposed()) continue;
      // Stopped before anything below processes events: another tick in there would find the same
      // dialog and run `body` again.
      timer->stop();
      timer->deleteLater();
      dialog->activateWindow();
      (void)QTest::qWaitForWindowActive(dialog, 2000);
      body(dialog);
      return;
    }
    if (started->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no dialog opened";
    }
  });
  timer->start(5);
}

ModalWatchdog::ModalWatchdog(int timeoutMs) {
  auto* timer = new QTimer(qApp);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [] {
    for (QDialog* dialog : VisibleDialogs()) {
      ADD_FAILURE() << "dialog still open: " << dialog->windowTitle().toStdString();
      dialog->done(-2);
    }
  });
  timer->start(timeoutMs);
  timer_ = timer;
}

// Ends the watch early. The timer is also a child of qApp, so a watchdog must be destroyed before
// the application is.
ModalWatchdog::~ModalWatchdog() { delete timer_; }

void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window->window()->windowHandle(), key, modifiers);
  QCoreApplication::processEvents();
}

// Returns `presses` + 1 entries: 3 presses give 4, the first being the focus before any Tab. An
// entry is null where no widget had the focus.
std::vector<QWidget*> FocusThroughTabs(QDialog* window, int presses) {
  std::vector<QWidget*> visited{QApplication::focusWidget()};
  for (int i = 0; i < presses; ++i) {
    PressKey(window, Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  return visited;
}

std::vector<QWidget*> Controls(QDialog* dialog, std::initializer_list<int> ids) {
  std::vector<QWidget*> controls;
  for (int id : ids) controls.push_back(Control(dialog, id));
  return controls;
}

void ClickAt(QWidget* window, QPoint position, Qt::MouseButton button) {
  QTest::mouseClick(window->window()->windowHandle(), button, Qt::NoModifier, position);
  QCoreApplication::processEvents();
}

// The centre is mapped to window coordinates: a 40x20 widget at (10, 20) is clicked at (29, 29).
void Click(QWidget* widget, Qt::MouseButton button) {
  QWidget* window = widget->window();
  ClickAt(window, widget->mapTo(window, widget->rect().center()), button);
}

void CloseWindow(QWidget* window) {
  window->window()->windowHandle()->close();
  QCoreApplication::processEvents();
}

OffscreenApplication::OffscreenApplication(std::string name) : name_(std::move(name)) {
  // Must precede the QApplication, which picks its platform while it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  argv_[0] = name_.data();
  // QApplication keeps references to argc and argv, hence members rather than locals.
  application_ = std::make_unique<QApplication>(argc_, argv_);
}

OffscreenApplication::~OffscreenApplication() = default;

void RunMainDialog(CDialog& dialog, const std::function<void(QDialog* window)>& body,
                   int timeoutMs) {
  CWinApp* app = AfxGetApp();
  app->m_pMainWnd = &dialog;
  ModalWatchdog watchdog(timeoutMs);
  // Arranged before DoModal, which blocks until the dialog ends.
  WhenDialogOpens([&](QDialog* window) {
    body(window);
    PressKey(window, Qt::Key_Escape);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Cleared only if still ours, so that no pointer to `dialog` outlives it and another main window
  // stays set.
  if (app->m_pMainWnd == &dialog) app->m_pMainWnd = nullptr;
}

HWND HwndOf(QWidget* widget) { return dialogs::WindowOfWidget(widget); }

QWidget* Control(QDialog* dialog, int id) {
  return dialogs::WidgetOf(GetDlgItem(dialogs::WindowOfWidget(dialog), id));
}

}  // namespace tarnwick::testing
