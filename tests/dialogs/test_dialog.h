// SPDX-License-Identifier: MIT
// A small dialog of the tests' own: its template, its resource module and
// a dialog class that records the commands it gets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/framework.h"

namespace tarnwick::testing {

constexpr UINT kTestDialogId = 500;
constexpr int kOtherButton = 1000;
constexpr int kListId = 1003;
constexpr int kEditId = 1004;
constexpr int kLabelId = 1005;

// Registers the test module in front of the chain and the control classes.
class TestResources {
 public:
  TestResources();

 private:
  dialogs::ResourceRegistration registration_;
};

class TestDlg : public CDialog {
 public:
  TestDlg() : CDialog(kTestDialogId) {}

  std::vector<std::string> calls;
  bool endOnCancel = true;
  std::function<void()> onOther;

 protected:
  afx_msg void OnOkPressed() { calls.push_back("ok"); }
  afx_msg void OnCancelPressed() {
    calls.push_back("cancel");
    if (endOnCancel) EndDialog(IDCANCEL);
  }
  afx_msg void OnOtherPressed() {
    calls.push_back("other");
    if (onOther) onOther();
  }
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
    calls.push_back("syscommand " + std::to_string(nID));
    CDialog::OnSysCommand(nID, lParam);
  }

  DECLARE_MESSAGE_MAP()
};

}  // namespace tarnwick::testing
