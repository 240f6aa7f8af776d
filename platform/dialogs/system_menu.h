// SPDX-License-Identifier: MIT
// The system menu of a dialog. The window manager owns the title-bar menu
// and takes no items from us, so the dialog shows this menu itself: the
// standard items, then what the program appended. A choice sends
// WM_SYSCOMMAND with the item's id.
#pragma once

#include <QPoint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs/menu.h"

class QMenu;
class QWidget;

namespace tarnwick::dialogs {

struct MenuItem {
  UINT flags;
  UINT_PTR id;
  std::u16string text;
};

class SystemMenu {
 public:
  explicit SystemMenu(HWND window);
  ~SystemMenu();
  SystemMenu(const SystemMenu&) = delete;
  SystemMenu& operator=(const SystemMenu&) = delete;

  HMENU handle() const { return wrapper_.m_hMenu; }
  CMenu* wrapper() { return &wrapper_; }
  void Append(MenuItem item) { appended_.push_back(std::move(item)); }
  void Revert() { appended_.clear(); }

  // Opens the menu at a point on the screen; it closes by itself.
  void Popup(QWidget* owner, QPoint globalPosition);

 private:
  HWND window_;
  CMenu wrapper_;
  std::vector<MenuItem> appended_;
};

// The system menu of a window (made on first use), or null for a window
// without WS_SYSMENU. With `revert` the appended items are dropped and
// null is returned.
SystemMenu* SystemMenuOf(HWND window, BOOL revert);
CMenu* SystemMenuWrapper(HWND window, BOOL revert);

}  // namespace tarnwick::dialogs
