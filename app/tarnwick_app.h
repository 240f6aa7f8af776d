// SPDX-License-Identifier: MIT
// The application object: prepares the controls and runs the main dialog.
#pragma once

#include "platform/dialogs/framework.h"

class CTarnwickApp : public CWinApp {
 public:
  CTarnwickApp();
  ~CTarnwickApp() override;

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CTarnwickApp theApp;
