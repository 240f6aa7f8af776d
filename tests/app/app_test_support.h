// SPDX-License-Identifier: MIT
// The main dialog under test: the application's set-up steps and access to
// the dialog's members.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// The main dialog of a process that makes its own application (a network
// namespace's child): offscreen, with the controls registered as
// InitInstance does. RunMainDialog(dlg, ...) runs it.
struct OffscreenMainDialog {
  explicit OffscreenMainDialog(std::string name) : application(std::move(name)) {
    MainDialogTest::RegisterControls();
  }

  OffscreenApplication application;
  TestableDlg dlg;
};

}  // namespace tarnwick::testing
