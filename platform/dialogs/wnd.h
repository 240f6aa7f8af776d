// SPDX-License-Identifier: MIT
// CWnd: a framework object attached to a window. Messages sent to the
// window run its WindowProc: the message map first, then the window's
// default procedure.
#pragma once

#include "platform/dialogs/cmd_target.h"
#include "platform/dialogs/cstring.h"
#include "platform/dialogs/user.h"

class CMenu;
class CWnd;

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT rect) const;
  CMenu* GetSystemMenu(BOOL revert) const;
  HICON SetIcon(HICON icon, BOOL bigIcon);
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // Attaches this object to an existing window (a control of a dialog).
  BOOL SubclassWindow(HWND window);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND Detach();

  // The window procedure of an attached window.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The window's own procedure, below the message map.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Runs the default procedure for the message being handled.
  LRESULT Default();

  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();

  DECLARE_MESSAGE_MAP()
};

// Binds the dialog's control `id` to `control` (once).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
