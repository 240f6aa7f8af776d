// SPDX-License-Identifier: MIT
// The dialog manager through real input on the dialog's window: Enter,
// Esc, Tab order, the close button, the system menu and command routing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "platform/dialogs/framework.h"
#include "tests/dialogs/test_dialog.h"
#include "tests/support/gui_test_support.h"

namespace tarnwick::testing {
namespace {

using Calls = std::vector<std::string>;

class DialogManagerTest : public ::testing::Test {
 protected:
  TestResources resources_;
  ModalWatchdog watchdog_;
};

// Focus starts on OK, so Enter records "ok". Two Tabs lead past Cancel to the other button, where
// keypad Enter records "other". One more Tab reaches the list, which is no button, so Enter falls
// back to the default and records "ok" again.
TEST_F(DialogManagerTest, EnterPressesTheDefaultOrTheFocusedButtonAndLeavesTheDialogOpen) {
  TestDlg dlg;
  // DoModal does not return while the dialog is open, so the input is handed over beforehand as a
  // callback. The callback has to end the dialog itself, here with Esc.
  WhenDialogOpens([&](QDialog* window) {
    // OnInitDialog returned TRUE: the first tab stop has the focus.
    EXPECT_EQ(QApplication::focusWidget(), Control(window, IDOK));
    PressKey(window, Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    PressKey(window, Qt::Key_Tab);
    PressKey(window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Control(window, kOtherButton));
    PressKey(window, Qt::Key_Enter, Qt::KeypadModifier);
    // From the list view, Enter goes to the default button again.
    PressKey(window, Qt::Key_Tab);
    PressKey(window, Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    PressKey(window, Qt::Key_Escape);
  });
  // Both "ok" calls left the dialog open, so the result comes from Esc alone.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.calls, (Calls{"ok", "other", "ok", "cancel"}));
}

TEST_F(DialogManagerTest, TabVisitsTheTabStopsInTemplateOrder) {
  TestDlg dlg;
  std::vector<QWidget*> visited;
  std::vector<QWidget*> expected;
  WhenDialogOpens([&](QDialog* window) {
    expected = Controls(window, {IDOK, IDCANCEL, kOtherButton, kListId, kEditId, IDOK});
    // Five Tabs are compared with six controls: the one focused at the start and the one reached
    // by each Tab. The last is OK again, so the order wraps round. The static label is no tab stop
    // and does not appear.
    visited = FocusThroughTabs(window, 5);
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
  // The run is over by now, so the pointers are compared as addresses and not followed.
  EXPECT_EQ(visited, expected);
}

TEST_F(DialogManagerTest, EscAndTheCloseButtonGiveIdcancelAndCloseOnlyThroughEndDialog) {
  TestDlg dlg;
  // While this is false, the dialog's handler records the cancel but does not end the run, so
  // neither Esc nor the close button may hide the window.
  dlg.endOnCancel = false;
  WhenDialogOpens([&](QDialog* window) {
    PressKey(window, Qt::Key_Escape);
    CloseWindow(window);
    EXPECT_TRUE(window->isVisible());
    dlg.endOnCancel = true;
    CloseWindow(window);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  std::string close = "syscommand " + std::to_string(SC_CLOSE);
  // Esc sends the cancel command directly, while the close button goes through WM_SYSCOMMAND
  // first. That gives one entry for Esc and two for each of the two closes.
  EXPECT_EQ(dlg.calls, (Calls{"cancel", close, "cancel", close, "cancel"}));
}

TEST_F(DialogManagerTest, ButtonClicksAndStaticTexts) {
  TestDlg dlg;
  QString label;
  QString button;
  WhenDialogOpens([&](QDialog* window) {
    Click(Control(window, kOtherButton));
    // The texts are copied while the dialog is open, because its controls are not to be used after
    // DoModal.
    label = qobject_cast<QLabel*>(Control(window, kLabelId))->text();
    button = qobject_cast<QPushButton*>(Control(window, kOtherButton))->text();
    Click(Control(window, IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.calls, (Calls{"other", "cancel"}));
  EXPECT_EQ(label, QStringLiteral("A & B"));
  EXPECT_EQ(button, QStringLiteral("&Other"));  // the button shows its mnemonic
}

QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) {
    // Separators are written as "-" so that one list comparison checks their places as well as the
    // items.
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return texts;
}

TEST_F(DialogManagerTest, SystemMenuOpensOnTheBackgroundAndSendsTheChosenCommand) {
  TestDlg dlg;
  QStringList texts;
  bool restoreEnabled = true;
  WhenDialogOpens([&](QDialog* window) {
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->AppendMenu(MF_SEPARATOR));
    EXPECT_TRUE(menu->AppendMenu(MF_STRING, 0x0010, u"&Test item"));
    // A text item without text is refused and adds nothing, so the list compared below ends with
    // the test item.
    EXPECT_FALSE(menu->AppendMenu(MF_STRING, 0x0020, nullptr));

    ClickAt(window, QPoint(2, 2), Qt::RightButton);
    // The menu opens through the event loop, not within the click, so the test waits for it before
    // using it.
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    texts = MenuTexts(popup);
    restoreEnabled = popup->actions().front()->isEnabled();
    QAction* item = popup->actions().back();
    // The click goes to the popup's own window, and actionGeometry gives the item's place in that
    // window's coordinates.
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      popup->actionGeometry(item).center());
    // Waits for the command to reach the dialog before opening the menu again. The id 0x0010 is
    // recorded in decimal, as "syscommand 16".
    ASSERT_TRUE(WaitFor([&] { return dlg.calls.size() == 1; }));

    // Alt+Space opens it too; Esc closes the menu, not the dialog.
    PressKey(window, Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Escape);
    // The menu must be gone before the next Esc, which would otherwise go to the menu and not end
    // the dialog.
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(window->isVisible());
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
  EXPECT_EQ(texts, (QStringList{"&Restore", "&Move", "Mi&nimize", "-", "&Close\tAlt+F4", "-",
                                "&Test item"}));
  // The window was not minimised when the menu opened, so Restore was disabled.
  EXPECT_FALSE(restoreEnabled);
  EXPECT_EQ(dlg.calls, (Calls{"syscommand 16", "cancel"}));
}

TEST_F(DialogManagerTest, DefaultSystemCommandsMinimiseAndRestore) {
  TestDlg dlg;
  WhenDialogOpens([&](QDialog* window) {
    dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The window system may apply the new state later, so the test polls for it. IsIconic must
    // then agree with Qt.
    EXPECT_TRUE(WaitFor([&] { return window->isMinimized(); }));
    EXPECT_TRUE(dlg.IsIconic());
    dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(WaitFor([&] { return !window->isMinimized(); }));
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
}

class HelpApp : public CWinApp {
 public:
  int helpCount = 0;
  afx_msg void OnHelpCommand() { ++helpCount; }
  DECLARE_MESSAGE_MAP()
};

// Ties ID_HELP to the handler. The second name is the base class whose map is searched when this
// one has no entry.
BEGIN_MESSAGE_MAP(HelpApp, CWinApp)
  ON_COMMAND(ID_HELP, &HelpApp::OnHelpCommand)
END_MESSAGE_MAP()

TEST_F(DialogManagerTest, CommandsNoWindowHandlesGoToTheApplication) {
  // The dialog is never given this object: constructing it is enough to make it the last stop for
  // commands. It must stay alive until DoModal returns.
  HelpApp app;
  TestDlg dlg;
  WhenDialogOpens([&](QDialog* window) {
    PressKey(window, Qt::Key_F1);
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
  EXPECT_EQ(app.helpCount, 1);
}

TEST_F(DialogManagerTest, EndDialogInOnInitDialogEndsTheRunAtOnce) {
  class EndingDlg : public TestDlg {
    BOOL OnInitDialog() override {
      TestDlg::OnInitDialog();
      // The base class sets up the dialog first, then the run is ended before any input. DoModal
      // must return 7 by itself, as no callback is there to close the window, and the handle must
      // be cleared afterwards.
      EndDialog(7);
      return TRUE;
    }
  } dlg;
  EXPECT_EQ(dlg.DoModal(), 7);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogManagerTest, AMissingTemplateOrWindowClassFailsTheRun) {
  CDialog missing(4242);
  // Without a template no window is made, and -1 tells this apart from a command id such as
  // IDCANCEL.
  EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
}  // namespace tarnwick::testing
