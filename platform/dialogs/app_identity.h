// SPDX-License-Identifier: MIT
// The application's names and icon as the desktop sees them.
#pragma once

#include <QString>

class CWinApp;

namespace tarnwick::dialogs {

// Names the application from its resources, once the QApplication exists:
// the application object's name (string AFX_IDS_APP_TITLE, else the
// program's file name), which is also Qt's display name and so the default
// caption of message boxes; the desktop file name, application name and
// window class from the version record's application id; and the first
// icon group as the icon of every window, message boxes included.
void SetApplicationIdentity(CWinApp* app, const QString& exeName);

}  // namespace tarnwick::dialogs
