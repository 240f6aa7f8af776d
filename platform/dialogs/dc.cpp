// SPDX-License-Identifier: MIT
// CPaintDC: BeginPaint and EndPaint around one WM_PAINT.
#include "platform/dialogs/dc.h"

#include "platform/dialogs/wnd.h"

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr) {
  m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
