// SPDX-License-Identifier: MIT
// CListCtrl and CRichEditCtrl calls as messages to their controls.
#include "platform/dialogs/controls.h"

// Turns list and edit calls into messages to the control, packing the list's arguments into a
// local record. For insertions the record's mask names the fields that count, and the control's
// reply is returned as an int.
int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int subItem) {
  LVCOLUMNW record{};
  record.mask = LVCF_FMT | LVCF_TEXT;
  record.fmt = format;
  record.pszText = const_cast<LPWSTR>(heading);
  // -1 means that no width was given: the mask bit stays clear, so the 0 in cx is not taken for a
  // width.
  if (width != -1) {
    record.mask |= LVCF_WIDTH;
    record.cx = width;
  }
  if (subItem != -1) {
    record.mask |= LVCF_SUBITEM;
    record.iSubItem = subItem;
  }
  return static_cast<int>(
      SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&record)));
}

int CListCtrl::InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image,
                          LPARAM lParam) {
  LVITEMW record{};
  record.mask = mask;
  record.iItem = item;
  record.pszText = const_cast<LPWSTR>(text);
  record.state = state;
  record.stateMask = stateMask;
  record.iImage = image;
  record.lParam = lParam;
  return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&record)));
}

int CListCtrl::InsertItem(int item, LPCTSTR text) {
  // The mask is LVIF_TEXT alone, so the zeros for state, image and lParam are mere fillers.
  return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0);
}

// The row travels in wParam; the record carries the column and the text, with its mask left at 0.
BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
  LVITEMW record{};
  record.iSubItem = subItem;
  record.pszText = const_cast<LPWSTR>(text);
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&record)));
}

int CListCtrl::GetItemCount() const {
  return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

void CRichEditCtrl::SetSel(long startChar, long endChar) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(startChar), static_cast<LPARAM>(endChar));
}
