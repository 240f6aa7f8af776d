// SPDX-License-Identifier: MIT
#include "tests/app/app_test_support.h"

namespace tarnwick::testing {

// Registers the control classes and makes the fixture's dialog the application's main window until
// the fixture is destroyed.
void MainDialogTest::RegisterControls() {
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&init);
  AfxEnableControlContainer();
  AfxInitRichEdit2();
}

MainDialogTest::MainDialogTest() {
  RegisterControls();
  theApp.m_pMainWnd = &dlg_;
}

MainDialogTest::~MainDialogTest() {
  // A test can set another main window, so only the fixture's own pointer is cleared.
  if (theApp.m_pMainWnd == &dlg_) theApp.m_pMainWnd = nullptr;
}

}  // namespace tarnwick::testing
