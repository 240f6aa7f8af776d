// SPDX-License-Identifier: MIT
// The main dialog: four buttons, the network list and the report pane.
#pragma once

#include "nla/network_info.h"
#include "platform/dialogs/framework.h"

class CTarnwickDlg : public CDialog {
 public:
  CTarnwickDlg();
  ~CTarnwickDlg() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnHelpAbout();
  afx_msg void OnListAvailableNetwork();
  afx_msg void OnCheckForNetwork();
  afx_msg void OnCancelClicked();
  afx_msg void OnStop();

  HICON m_hIcon;
  CListBox m_listBox;
  CListCtrl m_networkView;
  CRichEditCtrl m_detailsView;
  NetworkList m_networks;

  DECLARE_MESSAGE_MAP()
};

// The change callback of the watch: announces one change notification in
// a message box and returns once it has been dismissed. Runs on the watch
// thread; the window handle is not used.
void ShowApcMessage(HWND hWnd);
