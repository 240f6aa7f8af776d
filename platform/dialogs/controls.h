// SPDX-License-Identifier: MIT
// Wrappers of the common controls that dialogs bind with DDX_Control.
#pragma once

#include "platform/dialogs/wnd.h"

// Typed wrappers that let dialog code drive list and edit controls through the window handle
// inherited from CWnd, adding no state of their own.
class CListCtrl : public CWnd {
 public:
  // -1 for width or subItem means "not given" and leaves that field out.
  int InsertColumn(int column, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1,
                   int subItem = -1);
  int InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image,
                 LPARAM lParam);
  int InsertItem(int item, LPCTSTR text);
  BOOL SetItemText(int item, int subItem, LPCTSTR text);
  int GetItemCount() const;
};

class CRichEditCtrl : public CWnd {
 public:
  void SetSel(long startChar, long endChar);
};

class CListBox : public CWnd {};
