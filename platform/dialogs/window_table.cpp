// SPDX-License-Identifier: MIT
// The window table. HWND values count up and are never reused, so a
// message for a destroyed window finds nothing.
#include <QCoreApplication>
#include <QThread>
#include <cstdint>
#include <unordered_map>

#include "platform/dialogs/module_state.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/window_impl.h"
#include "platform/dialogs/wnd.h"

namespace tarnwick::dialogs {
namespace {

// Dynamic property that leads from a widget back to its window. It holds the handle and not a
// WindowImpl pointer, so a value left behind by a destroyed window fails the table lookup instead
// of dangling.
const char kWindowProperty[] = "tarnwick.hwnd";

// The map does not own its windows: each WindowImpl enters itself when constructed and removes
// itself when destroyed. There is no lock here.
struct WindowTable {
  std::uintptr_t lastValue = 0;
  std::unordered_map<HWND, WindowImpl*> windows;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

}  // namespace

// The handle works from here on, but widget() stays null until SetWidget, which is why the
// functions below check for both.
WindowImpl::WindowImpl(int id, DWORD style) : id_(id), style_(style) {
  WindowTable& table = Table();
  // Counting up before use makes the first handle 1, so that 0 stays free as the null handle.
  hwnd_ = reinterpret_cast<HWND>(++table.lastValue);
  table.windows.emplace(hwnd_, this);
}

WindowImpl::~WindowImpl() {
  // The attached CWnd outlives its window with a null handle. A CWnd that by now names another
  // window is left alone.
  if (attached_ != nullptr && attached_->m_hWnd == hwnd_) attached_->m_hWnd = nullptr;
  Table().windows.erase(hwnd_);
}

// The widget must not be null. It may die before this object: the QPointer then turns null by
// itself.
void WindowImpl::SetWidget(QWidget* widget) {
  widget_ = widget;
  widget->setProperty(kWindowProperty, QVariant::fromValue(reinterpret_cast<quintptr>(hwnd_)));
}

LRESULT WindowImpl::DefProc(UINT, WPARAM, LPARAM) { return 0; }

WindowImpl* FindWindowImpl(HWND window) {
  if (window == nullptr) return nullptr;
  auto& windows = Table().windows;
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second;
}

WindowImpl* WindowImplOfWidget(const QWidget* widget) {
  if (widget == nullptr) return nullptr;
  // A widget that was never given to SetWidget has no such property and yields an invalid
  // QVariant, hence a null result.
  QVariant value = widget->property(kWindowProperty);
  if (!value.isValid()) return nullptr;
  return FindWindowImpl(reinterpret_cast<HWND>(value.value<quintptr>()));
}

bool OnUiThread() {
  // Other threads are told apart without touching Qt, which may be going
  // away while they ask.
  if (std::this_thread::get_id() != GetModuleState().uiThread) return false;
  QCoreApplication* app = QCoreApplication::instance();
  // False as well before the application object exists and after it is gone, even on the right
  // thread.
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace tarnwick::dialogs

using namespace tarnwick::dialogs;

BOOL IsWindow(HWND window) { return FindWindowImpl(window) != nullptr; }

int GetDlgCtrlID(HWND window) {
  WindowImpl* impl = FindWindowImpl(window);
  // A result of 0 can mean an unknown window or a control whose id is 0.
  return impl ? impl->id() : 0;
}

// Searches direct children only, and the first match wins when an id occurs twice.
HWND GetDlgItem(HWND dialog, int id) {
  WindowImpl* impl = FindWindowImpl(dialog);
  if (impl == nullptr || impl->widget() == nullptr) return nullptr;
  for (QObject* child : impl->widget()->children()) {
    // Children may also be layouts or other plain objects; the cast makes those null, which
    // WindowImplOfWidget accepts.
    auto* widget = qobject_cast<QWidget*>(child);
    WindowImpl* control = WindowImplOfWidget(widget);
    if (control != nullptr && control->id() == id) return control->hwnd();
  }
  return nullptr;
}

BOOL IsIconic(HWND window) {
  WindowImpl* impl = FindWindowImpl(window);
  if (impl == nullptr) return FALSE;
  return impl->forcedIconic || (impl->widget() && impl->widget()->isMinimized());
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  WindowImpl* impl = FindWindowImpl(window);
  // On failure the caller's rectangle stays as it was.
  if (impl == nullptr || impl->widget() == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, impl->widget()->width(), impl->widget()->height()};
  return TRUE;
}

// Returns the earlier state, not success: nonzero means the window was disabled. FALSE can also
// mean that there is no such window.
BOOL EnableWindow(HWND window, BOOL enable) {
  WindowImpl* impl = FindWindowImpl(window);
  if (impl == nullptr || impl->widget() == nullptr) return FALSE;
  // Must be read before setEnabled changes it. Qt also reports a widget as disabled while its
  // parent is.
  BOOL wasDisabled = !impl->widget()->isEnabled();
  impl->widget()->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL SetWindowAccessibleName(HWND window, LPCWSTR name) {
  WindowImpl* impl = FindWindowImpl(window);
  if (impl == nullptr || impl->widget() == nullptr) return FALSE;
  // A null name clears the accessible name.
  impl->widget()->setAccessibleName(name ? QString::fromUtf16(name) : QString());
  return TRUE;
}

BOOL IsWindowEnabled(HWND window) {
  WindowImpl* impl = FindWindowImpl(window);
  return impl != nullptr && impl->widget() != nullptr && impl->widget()->isEnabled();
}
