// SPDX-License-Identifier: MIT
// The About box, opened from the system menu.
#pragma once

#include "platform/dialogs/framework.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  DECLARE_MESSAGE_MAP()
};
