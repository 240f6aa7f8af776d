// SPDX-License-Identifier: MIT
// The application object, the framework's globals and its entry point.
#include "platform/dialogs/winapp.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/dialogs/app_identity.h"
#include "platform/dialogs/display_check.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/dialogs/module_state.h"
#include "platform/dialogs/resources.h"
#include "platform/dialogs/window_impl.h"

using namespace tarnwick::dialogs;

namespace {

// Texts that the application object's LPCTSTR members point at.
struct AppTexts {
  std::u16string registryKey;
  std::u16string startupWarning;
};

AppTexts& Texts() {
  static AppTexts* texts = new AppTexts();  // lives as long as the process
  return *texts;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) {
  GetModuleState().currentApp = this;
}

CWinApp::~CWinApp() {
  ModuleState& state = GetModuleState();
  if (state.currentApp == this) state.currentApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  QCoreApplication::exec();
  return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
  HWND owner = nullptr;
  if (OnUiThread() && m_pMainWnd != nullptr) owner = m_pMainWnd->m_hWnd;
  return ::MessageBoxW(owner, prompt, m_pszAppName ? m_pszAppName : u"", type);
}

HICON CWinApp::LoadIcon(UINT id) const {
  HINSTANCE instance = AfxFindResourceHandle(MAKEINTRESOURCE(id), RT_GROUP_ICON);
  return ::LoadIconW(instance, MAKEINTRESOURCE(id));
}

void CWinApp::SetRegistryKey(LPCTSTR registryKey) {
  if (registryKey == nullptr) return;
  Texts().registryKey = registryKey;
  m_pszRegistryKey = Texts().registryKey.c_str();
  m_pszProfileName = m_pszAppName;
}

void CWinApp::OnHelp() {
  // There is no help file on this platform: the command does nothing.
}

CWinApp* AfxGetApp() { return GetModuleState().currentApp; }

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

LPCTSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app && app->m_pszAppName ? app->m_pszAppName : u"";
}

HINSTANCE AfxGetResourceHandle() {
  // The program's own module is the first that was registered.
  const auto& resources = GetModuleState().resources;
  return resources.empty() ? nullptr : resources.back().instance;
}

HINSTANCE AfxFindResourceHandle(LPCTSTR name, LPCTSTR type) {
  HINSTANCE instance = FindResourceModule(name, type);
  return instance ? instance : AfxGetResourceHandle();
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(text, type, helpId);
  return ::MessageBoxW(nullptr, text, u"", type);
}

namespace tarnwick::dialogs {

void ShowWarningAtStartup(const std::string& text) {
  const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  Texts().startupWarning.assign(reinterpret_cast<const char16_t*>(wide.utf16()),
                                static_cast<std::size_t>(wide.size()));
}

}  // namespace tarnwick::dialogs

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  QString exe = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")).completeBaseName();
  std::string program = exe.isEmpty() ? std::string("tarnwick") : exe.toStdString();
  // Without a display Qt would abort: one line and status 1 instead.
  DisplayEnvironment environment = CurrentDisplayEnvironment(argc, argv);
  std::string missing = MissingDisplay(environment);
  if (!missing.empty()) {
    std::fprintf(stderr, "%s\n", NoDisplayLine(program, missing).c_str());
    return 1;
  }
  std::optional<QApplication> application;
  ConstructGuarded(program, DescribeAttempt(environment), [&] { application.emplace(argc, argv); });
  DropRepeatedMessages();
  // Under a right-to-left language the dialogs are mirrored, as the
  // designed-for platform mirrors them (Qt takes the direction from
  // translations only, and the program has none).
  if (QLocale::system().textDirection() == Qt::RightToLeft) {
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  }
  SetApplicationIdentity(app, exe);
  app->m_hInstance = AfxGetResourceHandle();
  if (!Texts().startupWarning.empty()) {
    AfxMessageBox(Texts().startupWarning.c_str(), MB_OK | MB_ICONWARNING);
  }

  int result = app->InitInstance() ? app->Run() : app->ExitInstance();
  // The application is gone: a box still on its way is never shown.
  AbandonThreadMessageBoxes();
  return result;
}
