// SPDX-License-Identifier: MIT
// Sets the application's name, desktop id and icon from its resources.
#include "platform/dialogs/app_identity.h"

#include <QApplication>
#include <QIcon>
#include <string>

#include "platform/dialogs/icons.h"
#include "platform/dialogs/resources.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/winapp.h"

namespace tarnwick::dialogs {
namespace {

// Texts that the application object's LPCTSTR members point at.
struct IdentityTexts {
  std::u16string exeName;
  std::u16string appName;
};

IdentityTexts& Texts() {
  static IdentityTexts* texts = new IdentityTexts();  // lives as long as the process
  return *texts;
}

}  // namespace

void SetApplicationIdentity(CWinApp* app, const QString& exeName) {
  IdentityTexts& texts = Texts();
  texts.exeName = exeName.toStdU16String();
  app->m_pszExeName = texts.exeName.c_str();
  HINSTANCE instance = AfxGetResourceHandle();
  if (app->m_pszAppName == nullptr) {
    const StringResource* title = FindString(instance, AFX_IDS_APP_TITLE);
    if (title != nullptr && title->text != nullptr && title->text[0] != 0) {
      texts.appName = title->text;
      app->m_pszAppName = texts.appName.c_str();
    } else {
      // Without a name of its own the application is called after its
      // program.
      app->m_pszAppName = app->m_pszExeName;
    }
  }
  QGuiApplication::setApplicationDisplayName(QString::fromUtf16(app->m_pszAppName));

  const VersionResource* version = FindVersion(instance);
  QString id = version && version->applicationId ? QString::fromUtf16(version->applicationId)
                                                 : exeName;
  // The desktop entry's name; Wayland's app id; and on X11 the class of
  // WM_CLASS, which Qt takes from the application name.
  QGuiApplication::setDesktopFileName(id);
  QCoreApplication::setApplicationName(id);

  if (const IconGroupResource* group = FirstIconGroup(instance)) {
    if (const IconObject* icon = FindIcon(LoadIconW(instance, MAKEINTRESOURCE(group->id)))) {
      QApplication::setWindowIcon(icon->icon);
    }
  }
}

}  // namespace tarnwick::dialogs
