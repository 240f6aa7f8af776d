// SPDX-License-Identifier: MIT
// Transient owners and the taskbar, through Qt and, on X11, through xcb.
#include "platform/dialogs/window_stacking.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

namespace tarnwick::dialogs {
namespace {

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                 : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply != nullptr) atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

void SetTransientFor(QWidget* window, QWidget* owner) {
  if (window == nullptr || owner == nullptr) return;
  QWindow* handle = window->windowHandle();
  QWindow* ownerHandle = owner->window()->windowHandle();
  if (handle == nullptr || ownerHandle == nullptr) return;
  QWindow* previous = handle->transientParent();
  if (previous == ownerHandle) return;
  handle->setTransientParent(ownerHandle);
  // Wayland tells a toplevel's parent only as the toplevel is made: one
  // already shown goes above its new owner by being shown again, unless
  // its old parent has gone from the screen (the compositor then gives it
  // that parent's parent itself).
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && window->isVisible() &&
      previous != nullptr && previous->isVisible()) {
    window->hide();
    window->show();
    return;
  }
  // Qt writes WM_TRANSIENT_FOR as it maps a window; one already mapped is
  // told here.
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr || !window->isVisible()) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const auto ownerId = static_cast<xcb_window_t>(owner->window()->winId());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                      XCB_ATOM_WINDOW, 32, 1, &ownerId);
  xcb_flush(connection);
}

void KeepOutOfTaskbar(QWidget* window) {
  xcb_connection_t* connection = X11Connection();
  if (window == nullptr || connection == nullptr || window->isVisible()) return;
  // Qt merges its own states into those already set when it maps the window.
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  const xcb_atom_t skip = Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skip);
  xcb_flush(connection);
}

}  // namespace tarnwick::dialogs
