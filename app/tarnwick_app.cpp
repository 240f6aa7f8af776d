// SPDX-License-Identifier: MIT
// The application object theApp and its start: the controls, then the main dialog.
#include "app/tarnwick_app.h"

#include "app/tarnwick_dlg.h"

BEGIN_MESSAGE_MAP(CTarnwickApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CTarnwickApp::CTarnwickApp() = default;

CTarnwickApp::~CTarnwickApp() = default;

// The one application object, made by a dynamic initialiser: g_pNlaContext
// is constant-initialised and so already in place (see nla/nla_context.cpp).
CTarnwickApp theApp;

BOOL CTarnwickApp::InitInstance() {
  INITCOMMONCONTROLSEX initCtrls;
  initCtrls.dwSize = sizeof(initCtrls);
  initCtrls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&initCtrls);

  CWinApp::InitInstance();
  AfxEnableControlContainer();
  AfxInitRichEdit2();
  SetRegistryKey(_T("Local AppWizard-Generated Applications"));

  CTarnwickDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();

  // The dialog has closed: end the application instead of running a
  // message loop.
  return FALSE;
}
