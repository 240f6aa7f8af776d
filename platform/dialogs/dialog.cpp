// SPDX-License-Identifier: MIT
// CDialog: the modal run of a dialog template.
#include "platform/dialogs/dialog.h"

#include <QEventLoop>
#include <QTimer>

#include "platform/dialogs/dialog_impl.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/dialogs/winapp.h"
#include "platform/kernel/ui_thread.h"

using namespace tarnwick::dialogs;

// Runs a dialog template modally: DoModal builds the window, attaches this object, sends
// WM_INITDIALOG and then blocks in Qt's exec until EndDialog calls done. The map entries route
// IDOK and IDCANCEL to OnOK and OnCancel, which finish through EndDialog. The window lives only
// within DoModal, so m_hWnd is null again when it returns.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_lpszTemplateName(MAKEINTRESOURCE(templateId)), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

HWND CDialog::OwnerWindow() const {
  if (m_pParentWnd != nullptr) return m_pParentWnd->m_hWnd;
  // Without a parent of its own a dialog is owned by the main window.
  CWnd* main = AfxGetMainWnd();
  // When this dialog is itself the main window it cannot be its own owner.
  if (main != nullptr && main != this && ::IsWindow(main->m_hWnd)) return main->m_hWnd;
  return nullptr;
}

namespace {

// The dialog's modal loop, until EndDialog. An owned dialog blocks its
// owner (QDialog::exec); one without an owner runs its loop without being
// a modal window, since exec() would make it modal to the whole program.
// Once it shows, boxes of other threads go above it.
void RunModalLoop(QDialog* window) {
  QTimer::singleShot(0, window, [] { RestackThreadMessageBoxes(); });
  if (window->windowModality() != Qt::NonModal) {
    window->exec();
    return;
  }
  QEventLoop loop;
  QObject::connect(window, &QDialog::finished, &loop, &QEventLoop::quit);
  window->show();
  loop.exec(QEventLoop::DialogExec);
}

}  // namespace

INT_PTR CDialog::DoModal() {
  if (!OnUiThread() || m_hWnd != nullptr) return -1;
  // Nothing below it waits for the network on this thread.
  tarnwick::kernel::MarkUiThread();
  HINSTANCE instance = AfxFindResourceHandle(m_lpszTemplateName, RT_DIALOG);
  const DialogTemplate* dialogTemplate = FindDialogTemplate(instance, m_lpszTemplateName);
  if (dialogTemplate == nullptr) return -1;
  std::unique_ptr<DialogImpl> dialog =
      CreateDialogFromTemplate(*dialogTemplate, instance, OwnerWindow());
  if (!dialog) return -1;
  dialog->Attach(this);
  m_hWnd = dialog->hwnd();
  if (AfxGetMainWnd() == this) ResumeThreadMessageBoxes();

  m_nModalResult = -1;
  m_bEnded = false;
  m_bInModal = true;
  if (SendMessage(WM_INITDIALOG, 0, 0)) dialog->SetFocusToFirstTabStop();
  if (!m_bEnded) RunModalLoop(dialog->window());
  m_bInModal = false;
  // Boxes of other threads that stood above this dialog go back to the
  // window that is now on top, before this one goes.
  RestackThreadMessageBoxes();

  dialog.reset();
  m_hWnd = nullptr;
  // The main window is gone: the application has none any more.
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
  }
  return m_nModalResult;
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = true;
  if (AfxGetMainWnd() == this) AbandonThreadMessageBoxes();
  auto* dialog = dynamic_cast<DialogImpl*>(FindWindowImpl(m_hWnd));
  if (dialog != nullptr && dialog->window() != nullptr) dialog->window()->done(result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // When UpdateData fails the dialog stays open and no result is set.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Taken ahead of the message map; the value returned decides whether DoModal moves the focus to
  // the first tab stop.
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}
