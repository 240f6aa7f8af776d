// SPDX-License-Identifier: MIT
// CDialog: a dialog made from a template and run modally.
#pragma once

#include "platform/dialogs/wnd.h"

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Creates the dialog from its template, runs its modal loop until
  // EndDialog and destroys it; returns the EndDialog result, -1 when the
  // dialog could not be created.
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  void EndDialog(int result);

 protected:
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  UINT m_nIDHelp;
  LPCTSTR m_lpszTemplateName;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

 private:
  HWND OwnerWindow() const;
  int m_nModalResult = -1;
  bool m_bInModal = false;
  bool m_bEnded = false;
};
