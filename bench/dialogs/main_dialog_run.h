// SPDX-License-Identifier: MIT
// The main dialog as the application runs it, for the dialog benchmarks:
// the controls registered, the dialog made the main window, `body` run in
// its modal loop once its window shows, then the dialog closed.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/tarnwick_app.h"
#include "app/tarnwick_dlg.h"
#include "platform/dialogs/testing.h"

namespace bench {

inline void RunMainDialog(const std::function<void(QDialog* window)>& body) {
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&init);
  AfxInitRichEdit2();
  CTarnwickDlg dlg;
  theApp.m_pMainWnd = &dlg;
  QTimer::singleShot(0, [&] {
    QDialog* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (dialog && dialog->isVisible() && tarnwick::dialogs::WindowOfWidget(dialog)) window = dialog;
    }
    (void)QTest::qWaitForWindowExposed(window);
    body(window);
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
}

}  // namespace bench
