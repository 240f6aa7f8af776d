// SPDX-License-Identifier: MIT
// Device contexts: CDC over a DC handle, CPaintDC for one WM_PAINT.
#pragma once

#include "platform/dialogs/cmd_target.h"
#include "platform/dialogs/user.h"

class CWnd;

class CDC : public CObject {
 public:
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWnd;
};
