// SPDX-License-Identifier: MIT
// Window, icon, painting and common-control functions of the framework's
// platform: what the dialogs and their controls call below the classes.
#pragma once

#include "platform/dialogs/win_defs.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// Runs the window's procedure for the message and returns its result; 0
// for a window that does not exist. UI thread only.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

BOOL IsWindow(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
BOOL IsIconic(HWND window);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// The name that screen readers give a window that shows no text of its own
// (a list view, a text pane); its text, if any, is not changed.
BOOL SetWindowAccessibleName(HWND window, LPCWSTR name);

int GetSystemMetrics(int index);

// Icons. LoadIconW gives the icon group's image at the standard icon size
// (SM_CXICON); icons loaded from resources are shared and never destroyed.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Painting: a device context on the window for the time of one WM_PAINT.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// The system menu of a window with WS_SYSMENU; null without one.
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);

// A message box: callable from any thread. Returns the id of the button
// that answered it (IDCANCEL when the box could not be shown or was
// cancelled because the application's main window closed).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Registers the common-control window classes that the mask names.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
