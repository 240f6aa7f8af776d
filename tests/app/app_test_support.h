// SPDX-License-Identifier: MIT
// The main dialog under test: the application's set-up steps and access to
// the dialog's members.
#pragma once

#include <gtest/gtest.h>

#include "app/tarnwick_app.h"
#include "app/tarnwick_dlg.h"
#include "tests/support/gui_test_support.h"

namespace tarnwick::testing {

class TestableDlg : public CTarnwickDlg {
 public:
  using CTarnwickDlg::m_detailsView;
  using CTarnwickDlg::m_hIcon;
  using CTarnwickDlg::m_networks;
  using CTarnwickDlg::m_networkView;
};

// Registers the controls as InitInstance does and makes the dialog the
// application's main window for the test.
class MainDialogTest : public ::testing::Test {
 public:
  // InitInstance's registrations of the control classes.
  static void RegisterControls();

 protected:
  MainDialogTest();
  ~MainDialogTest() override;

  TestableDlg dlg_;
  ModalWatchdog watchdog_;
};

}  // namespace tarnwick::testing
