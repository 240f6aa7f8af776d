// SPDX-License-Identifier: MIT
// Message-map search and dispatch.
#include "platform/dialogs/cmd_target.h"

namespace {

// Looks up window messages and commands in a target's chain of message maps and calls the matching
// entry's thunk. The search starts from the virtual GetMessageMap, so a derived class's entries
// are tried before those of its bases. DispatchMessageMap serves plain messages, while OnCmdMsg
// serves WM_COMMAND with its id and code.
bool Matches(const AFX_MSGMAP_ENTRY& entry, UINT message, UINT code, UINT id) {
  if (entry.nMessage != message) return false;
  if (message != WM_COMMAND) return true;
  return entry.nCode == code && entry.nID <= id && id <= entry.nLastID;
}

const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
      if (Matches(*entry, message, code, id)) return entry;
    }
  }
  return nullptr;
}

}  // namespace

// The root of the chain: a table holding just the terminator and no base function, so FindEntry
// runs out of maps here and returns null.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT* result) {
  const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), message, 0, 0);
  // A command needs its id and code, which are passed as 0 above, so WM_COMMAND is left to
  // OnCmdMsg.
  if (entry == nullptr || message == WM_COMMAND) return FALSE;
  LRESULT value = entry->pfn(this, wParam, lParam);
  if (result != nullptr) *result = value;
  return TRUE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  const AFX_MSGMAP_ENTRY* entry =
      FindEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID);
  if (entry == nullptr) return FALSE;
  entry->pfn(this, MAKEWPARAM(static_cast<WORD>(nID), static_cast<WORD>(nCode)), 0);
  return TRUE;
}
