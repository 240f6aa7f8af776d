// SPDX-License-Identifier: MIT
// The dialog's own system menu: standard items, appended items, WM_SYSCOMMAND.
#include "platform/dialogs/system_menu.h"

#include <QMenu>
#include <QTimer>
#include <cstdint>
#include <unordered_map>

#include "platform/dialogs/dialog_impl.h"
#include "platform/dialogs/window_impl.h"

namespace tarnwick::dialogs {
namespace {

// Gives a dialog its own menu, built afresh as a QMenu on each Popup from the standard items
// followed by the appended ones. Each SystemMenu enters itself in one static table under its
// handle and leaves it when destroyed, which is how AppendMenuW gets from an HMENU to the object.
// Both public ways to obtain a menu go through SystemMenuOf, which also handles reverting.
struct MenuTable {
  std::uintptr_t lastValue = 0;
  std::unordered_map<HMENU, SystemMenu*> menus;
};

MenuTable& Menus() {
  static MenuTable table;
  return table;
}

struct StandardItem {
  UINT id;
  // Null marks a separator.
  const char* text;
};

// Restore is enabled only while the window is minimised.
const StandardItem kStandardItems[] = {
    {SC_RESTORE, "&Restore"},
    {SC_MOVE, "&Move"},
    {SC_MINIMIZE, "Mi&nimize"},
    {0, nullptr},
    {SC_CLOSE, "&Close\tAlt+F4"},
};

}  // namespace

SystemMenu::SystemMenu(HWND window) : window_(window) {
  MenuTable& table = Menus();
  // Starts at 1, since a null handle means "no menu". Values are not reused, so the handle of a
  // destroyed menu cannot reach a later one.
  wrapper_.m_hMenu = reinterpret_cast<HMENU>(++table.lastValue);
  table.menus.emplace(wrapper_.m_hMenu, this);
}

SystemMenu::~SystemMenu() { Menus().menus.erase(wrapper_.m_hMenu); }

void SystemMenu::Popup(QWidget* owner, QPoint globalPosition) {
  auto* menu = new QMenu(owner);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("systemMenu"));
  // The handlers capture the window handle, not `this`, so they do not depend on the SystemMenu
  // still existing when they run.
  HWND window = window_;
  auto add = [menu, window](UINT_PTR id, const QString& text, bool enabled) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    action->setData(QVariant::fromValue(static_cast<quintptr>(id)));
    // Sent once the menu has closed, as a system menu's choice is.
    QObject::connect(action, &QAction::triggered, menu, [window, id] {
      // The timer has no context object: tied to `menu`, it would be lost when the closed menu
      // deletes itself. If the window is gone by then, SendMessageW just returns 0.
      QTimer::singleShot(0, [window, id] {
        SendMessageW(window, WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
      });
    });
  };
  for (const StandardItem& item : kStandardItems) {
    if (item.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    bool enabled = item.id != SC_RESTORE || IsIconic(window_);
    add(item.id, QString::fromLatin1(item.text), enabled);
  }
  for (const MenuItem& item : appended_) {
    if (item.flags & MF_SEPARATOR) {
      menu->addSeparator();
      continue;
    }
    add(item.id, QString::fromUtf16(item.text.c_str()),
        (item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
  }
  menu->popup(globalPosition);
}

SystemMenu* SystemMenuOf(HWND window, BOOL revert) {
  // The cast also gives null for an unknown window or one that is not a dialog.
  auto* dialog = dynamic_cast<DialogImpl*>(FindWindowImpl(window));
  if (dialog == nullptr || (dialog->style() & WS_SYSMENU) == 0) return nullptr;
  SystemMenu* menu = dialog->systemMenu();
  if (revert) {
    // Only the appended items go; the SystemMenu stays, so handles obtained earlier remain valid.
    menu->Revert();
    return nullptr;
  }
  return menu;
}

CMenu* SystemMenuWrapper(HWND window, BOOL revert) {
  SystemMenu* menu = SystemMenuOf(window, revert);
  return menu ? menu->wrapper() : nullptr;
}

}  // namespace tarnwick::dialogs

using namespace tarnwick::dialogs;

HMENU GetSystemMenu(HWND window, BOOL revert) {
  SystemMenu* menu = SystemMenuOf(window, revert);
  return menu ? menu->handle() : nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  auto& menus = Menus().menus;
  auto it = menus.find(menu);
  if (it == menus.end()) return FALSE;
  MenuItem item{flags, idNewItem, {}};
  if ((flags & MF_SEPARATOR) == 0) {
    // Refused before Append, so a failed call leaves the menu unchanged. A separator needs no
    // text, and any given is ignored.
    if (newItem == nullptr) return FALSE;
    item.text = newItem;
  }
  it->second->Append(std::move(item));
  return TRUE;
}
