// SPDX-License-Identifier: MIT
// The main dialog's four commands and the change callback of the watch.
#include <memory>
#include <optional>
#include <string>

#include "app/report/network_row.h"
#include "app/report/shown_text.h"
#include "app/tarnwick_dlg.h"
#include "nla/enumerate_networks.h"
#include "nla/init_nla.h"
#include "nla/nla_context.h"
#include "nla/watch.h"

void CTarnwickDlg::OnListAvailableNetwork() {
  if (g_pNlaContext == nullptr) return;
  g_pNlaContext->nNotifyMode = NotifyByApc;

  // The previous entries go first, each releasing its blob records once;
  // the view and the pane keep showing them until a new result replaces
  // them.
  if (!m_networks.empty()) {
    for (NetworkInfo& entry : m_networks) entry.blobs.clear();
    m_networks.clear();
  }

  if (!InitNla(g_pNlaContext) || !EnumerateNetworks(&m_networks)) {
    MessageBox(_T("There is no logical network available on this system"), nullptr, MB_OK);
    return;
  }

  while (m_networkView.SendMessage(LVM_DELETEITEM, 0, 0)) {
  }
  m_detailsView.SendMessage(WM_CLEAR, 0, 0);

  // Provider texts are shown with their control characters escaped, in
  // the rows and in the report alike (so a copy from the pane is what it
  // shows), as tarnwick-cli shows them; a backslash shows once, as it is.
  ReportText report;
  int nItem = 0;
  for (const NetworkInfo& entry : m_networks) {
    const NetworkRowCells cells = RowCellsOf(entry);
    const std::optional<std::u16string> name =
        cells.name ? std::optional<std::u16string>(ShownText(*cells.name, Backslash::kOnce)) : std::nullopt;
    m_networkView.InsertItem(LVIF_TEXT, nItem, name ? name->c_str() : nullptr, 0, 0, 0, 0);
    // A row without a blob record keeps its status and type cells empty.
    if (!entry.blobs.empty()) {
      m_networkView.SetItemText(nItem, 1, cells.internetStatus.c_str());
      m_networkView.SetItemText(nItem, 2, cells.type.c_str());
    }
    AppendShownEntryReport(entry, &report, Backslash::kOnce);
    ++nItem;
  }

  m_detailsView.SetSel(0, -1);
  std::unique_ptr<WCHAR[]> displayText = ReportToDisplayText(report);
  m_detailsView.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(displayText.get()));
}

void CTarnwickDlg::OnCheckForNetwork() {
  if (g_pNlaContext == nullptr) return;
  g_pNlaContext->nNotifyMode = NotifyByApc;

  // The callback slot is filled before the thread is made; creating the
  // thread orders these writes before its reads.
  g_hCallbackWnd = m_hWnd;
  g_pfnChangeCallback = ShowApcMessage;

  // Every press starts a thread. The context supports one watch at a time:
  // while one runs, the new thread waits for it to end and then watches on,
  // unless a stop was asked for since the press (nla/watch.cpp).
  DWORD dwThreadId = 0;
  HANDLE hThread = CreateThread(nullptr, 0, NlaWatchThread, g_pNlaContext, 0, &dwThreadId);
  // Nothing waits for the thread or refers to it later.
  CloseHandle(hThread);
}

// Esc, the close button and Cancel end the dialog, and with it the program.
// A running watch is neither stopped nor waited for: it ends with the
// process, inside the box it may show (which leaves the screen unanswered).
void CTarnwickDlg::OnCancelClicked() { OnCancel(); }

void CTarnwickDlg::OnStop() {
  if (g_pNlaContext == nullptr) return;
  StopNlaWatch(g_pNlaContext);
}

void ShowApcMessage(HWND) { AfxMessageBox(_T("APC Receiver : Got an APC callback"), MB_OK, 0); }
