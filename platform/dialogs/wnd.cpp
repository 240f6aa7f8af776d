// SPDX-License-Identifier: MIT
// CWnd: attaching to windows, sending them messages, the window procedure
// and its default.
#include "platform/dialogs/wnd.h"

#include <vector>

#include "platform/dialogs/menu.h"
#include "platform/dialogs/system_menu.h"
#include "platform/dialogs/window_impl.h"
#include "platform/dialogs/winapp.h"

namespace tarnwick::dialogs {
namespace {

// Holds the arguments as they arrived, so Default repeats the original message even if a handler
// changed its own copies.
struct CurrentMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The messages being handled on the UI thread, innermost last, for Default.
std::vector<CurrentMessage>& MessageStack() {
  // Shared without a lock; SendMessageW turns other threads away before they get here.
  static std::vector<CurrentMessage> stack;
  return stack;
}

}  // namespace

// The window must not be null; SendMessageW looks it up first.
LRESULT DispatchToWindow(WindowImpl* window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = window->attached();
  if (wnd == nullptr) return window->DefProc(message, wParam, lParam);
  // Messages nest: if a WM_COMMAND handler sends WM_SETTEXT, the stack holds two entries until the
  // inner call returns, and then WM_COMMAND is on top again.
  MessageStack().push_back({message, wParam, lParam});
  LRESULT result = wnd->WindowProc(message, wParam, lParam);
  MessageStack().pop_back();
  return result;
}

}  // namespace tarnwick::dialogs

using namespace tarnwick::dialogs;

// Here beside the dispatch rather than with the window table, which then
// stays below CWnd and calls nothing above it.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A call from another thread is dropped, not passed on to the UI thread. Its 0 looks the same as
  // a handler's own 0.
  if (!OnUiThread()) return 0;
  WindowImpl* impl = FindWindowImpl(window);
  if (impl == nullptr) return 0;
  return DispatchToWindow(impl, message, wParam, lParam);
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
  // The window may outlive this object, so its link back is cut; later messages then go straight
  // to its built-in procedure.
  if (WindowImpl* impl = FindWindowImpl(m_hWnd); impl != nullptr && impl->attached() == this) {
    impl->Attach(nullptr);
  }
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

// With no window attached the rectangle is left unchanged, so callers should set it beforehand.
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return SystemMenuWrapper(m_hWnd, revert); }

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  // Without an application object or a name this gives an empty caption, not null.
  if (caption == nullptr) caption = AfxGetAppName();
  return ::MessageBoxW(m_hWnd, text, caption, type);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  // Carries the direction and the dialog to the DoDataExchange override, and lives for this call
  // only.
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::SubclassWindow(HWND window) {
  WindowImpl* impl = FindWindowImpl(window);
  // The link is one to one: this object must hold no window yet, and the window no other CWnd.
  // Otherwise nothing changes.
  if (impl == nullptr || m_hWnd != nullptr || impl->attached() != nullptr) return FALSE;
  impl->Attach(this);
  m_hWnd = window;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  // An id that is not found gives a null handle, which SubclassWindow refuses.
  return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

// Undoes SubclassWindow on both sides. The window itself lives on, and its handle goes to the
// caller.
HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (WindowImpl* impl = FindWindowImpl(window); impl != nullptr && impl->attached() == this) {
    impl->Attach(nullptr);
  }
  m_hWnd = nullptr;
  return window;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // A FALSE from OnWndMsg means unhandled, and the default procedure's answer then replaces the
  // result.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    // An unclaimed command returns FALSE, so that WindowProc still offers it to the default
    // procedure.
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  return DispatchMessageMap(message, wParam, lParam, result);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  // A click on the OK button arrives as 0x00000001: the low word is IDOK and the high word
  // BN_CLICKED.
  UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  if (OnCmdMsg(id, code)) return TRUE;
  // Commands that no window handles go to the application object.
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(id, code);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  WindowImpl* impl = FindWindowImpl(m_hWnd);
  // Calls the built-in procedure directly; SendMessage would lead back into WindowProc and recurse
  // without end.
  return impl ? impl->DefProc(message, wParam, lParam) : 0;
}

LRESULT CWnd::Default() {
  auto& stack = MessageStack();
  // Outside message handling there is nothing to repeat.
  if (stack.empty()) return 0;
  // Copied, not referenced: the default procedure may send further messages, and their entries can
  // make the vector move its storage.
  CurrentMessage current = stack.back();
  return DefWindowProc(current.message, current.wParam, current.lParam);
}

// The handler's parameters are not needed, because Default takes the message from the stack.
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

void CWnd::OnPaint() { Default(); }

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  // A control that is already bound is skipped, so UpdateData can run this again and again.
  if (control.m_hWnd != nullptr || pDX == nullptr || pDX->m_pDlgWnd == nullptr) return;
  // If the dialog has no such control, the object stays unattached and the next exchange tries
  // again.
  control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
}
