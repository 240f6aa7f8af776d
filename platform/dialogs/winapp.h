// SPDX-License-Identifier: MIT
// The application object and the framework's global functions.
#pragma once

#include "platform/dialogs/cmd_target.h"
#include "platform/dialogs/wnd.h"

class CWinApp : public CCmdTarget {
 public:
  // The one application object registers itself with the framework here.
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  // The message loop, run when InitInstance returns TRUE.
  virtual int Run();
  virtual int ExitInstance();
  virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId);

  HICON LoadIcon(UINT id) const;
  // Records where settings would be kept; nothing is read or written.
  void SetRegistryKey(LPCTSTR registryKey);

  afx_msg void OnHelp();

  CWnd* m_pMainWnd = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPCTSTR m_pszAppName = nullptr;
  LPCTSTR m_pszExeName = nullptr;
  LPCTSTR m_pszRegistryKey = nullptr;
  LPCTSTR m_pszProfileName = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCTSTR AfxGetAppName();
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxFindResourceHandle(LPCTSTR name, LPCTSTR type);
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
class COccManager;
void AfxEnableControlContainer(COccManager* manager = nullptr);
BOOL AfxInitRichEdit2();

// The framework's entry point: runs the application object.
int AfxWinMain(int argc, char** argv);
