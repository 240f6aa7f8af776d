// SPDX-License-Identifier: MIT
// The framework's windows: every dialog and control is a WindowImpl with
// an HWND from the window table and a Qt widget. SendMessage finds the
// WindowImpl and runs the attached CWnd's procedure or the built-in one.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/dialogs/win_defs.h"

class CWnd;
class QPainter;

namespace tarnwick::dialogs {

// Where a WM_PAINT draws: the widget during its paint event, or a test's
// image.
struct PaintTarget {
  QPainter* painter = nullptr;
  QRect bounds;
};

class WindowImpl {
 public:
  WindowImpl(int id, DWORD style);
  virtual ~WindowImpl();
  WindowImpl(const WindowImpl&) = delete;
  WindowImpl& operator=(const WindowImpl&) = delete;

  HWND hwnd() const { return hwnd_; }
  int id() const { return id_; }
  DWORD style() const { return style_; }
  QWidget* widget() const { return widget_; }

  CWnd* attached() const { return attached_; }
  void Attach(CWnd* wnd) { attached_ = wnd; }

  // The window's own procedure.
  virtual LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam);

  PaintTarget paintTarget;
  bool forcedIconic = false;

 protected:
  // Enters the window in the window table; the widget is owned elsewhere
  // (by its Qt parent, or by the dialog).
  void SetWidget(QWidget* widget);

 private:
  int id_;
  DWORD style_;
  HWND hwnd_ = nullptr;
  QPointer<QWidget> widget_;
  CWnd* attached_ = nullptr;
};

WindowImpl* FindWindowImpl(HWND window);
WindowImpl* WindowImplOfWidget(const QWidget* widget);

// Runs a message through the window's procedure: the attached CWnd's
// WindowProc, or the built-in procedure of an unattached window.
LRESULT DispatchToWindow(WindowImpl* window, UINT message, WPARAM wParam, LPARAM lParam);

// True on the thread that runs the QApplication.
bool OnUiThread();

}  // namespace tarnwick::dialogs
