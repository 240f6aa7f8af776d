// SPDX-License-Identifier: MIT
// A dialog window made from a template: its Qt window, its controls and
// the dialog manager (keyboard interface, close button, system menu,
// painting).
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

#include "platform/dialogs/resources.h"
#include "platform/dialogs/system_menu.h"
#include "platform/dialogs/window_impl.h"

namespace tarnwick::dialogs {

class DialogImpl;

// The Qt side of a dialog: turns keys, the close button, right clicks and
// paint events into the dialog's messages.
class DialogWindow : public QDialog {
 public:
  DialogWindow(DialogImpl* owner, QWidget* parent, Qt::WindowFlags flags);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void reject() override {}

 private:
  DialogImpl* owner_;
};

class DialogImpl : public WindowImpl {
 public:
  DialogImpl(const DialogTemplate& dialogTemplate, QWidget* ownerWidget);
  ~DialogImpl() override;

  LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  DialogWindow* window() const { return window_; }
  SystemMenu* systemMenu();

  // Adds a control; the dialog owns it.
  void AddControl(std::unique_ptr<WindowImpl> control) { controls_.push_back(std::move(control)); }
  WindowImpl* Control(int id) const;
  const std::vector<std::unique_ptr<WindowImpl>>& controls() const { return controls_; }

  // The dialog manager's actions.
  void PressButton(int id);      // WM_COMMAND/BN_CLICKED for a control id
  void PressDefaultButton();     // Enter
  void ShowSystemMenu(QPoint globalPosition);
  void SetFocusToFirstTabStop();

  HICON icon(bool big) const { return big ? bigIcon_ : smallIcon_; }

 private:
  QPointer<DialogWindow> window_;
  std::vector<std::unique_ptr<WindowImpl>> controls_;
  std::unique_ptr<SystemMenu> systemMenu_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
};

// Makes the dialog and its controls from the template, sized in pixels
// for the template's font; null when a control's window class is not
// registered.
std::unique_ptr<DialogImpl> CreateDialogFromTemplate(const DialogTemplate& dialogTemplate,
                                                     HINSTANCE instance, HWND owner);

}  // namespace tarnwick::dialogs
