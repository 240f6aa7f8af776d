// SPDX-License-Identifier: MIT
// CMenu: a wrapper of a menu handle.
#pragma once

#include "platform/dialogs/cmd_target.h"
#include "platform/dialogs/user.h"

class CMenu : public CObject {
 public:
  CMenu() = default;
  explicit CMenu(HMENU menu) : m_hMenu(menu) {}
  HMENU m_hMenu = nullptr;
  BOOL AppendMenu(UINT flags, UINT_PTR idNewItem = 0, LPCTSTR newItem = nullptr) {
    return AppendMenuW(m_hMenu, flags, idNewItem, newItem);
  }
};
