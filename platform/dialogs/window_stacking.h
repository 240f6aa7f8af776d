// SPDX-License-Identifier: MIT
// Which window another window stands above, told to Qt and, on X11, to the
// window manager, also while both are shown.
#pragma once

class QWidget;

namespace tarnwick::dialogs {

// Makes `window` (a top-level widget) transient for `owner`'s window:
// Qt then counts it as part of that window (a modal run of the owner's
// does not block it), and the window manager keeps it above the owner. On
// X11 a window already shown is told again (WM_TRANSIENT_FOR); on Wayland
// it is shown again, as a new toplevel whose parent is the owner's.
void SetTransientFor(QWidget* window, QWidget* owner);

// Keeps a top-level widget that is not shown yet out of the taskbar
// (_NET_WM_STATE_SKIP_TASKBAR on X11; elsewhere its transient parent does).
void KeepOutOfTaskbar(QWidget* window);

}  // namespace tarnwick::dialogs
