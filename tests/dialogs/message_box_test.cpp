// SPDX-License-Identifier: MIT
// Message boxes from other threads: shown on the UI thread while the dialog
// stays usable, the thread released when the box is answered, and every
// such box taken away unanswered when the main window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "platform/dialogs/framework.h"
#include "platform/dialogs/testing.h"
#include "tests/dialogs/test_dialog.h"
#include "tests/support/gui_test_support.h"
#include "tests/support/recording_presenter.h"

namespace tarnwick::testing {
namespace {

// A box shown from a thread of its own; the result arrives when answered.
class BoxThread {
 public:
  // The thread starts from the initialiser list and writes result_ before done_, so a test that
  // has seen done() turn true reads the box's answer from result(), not the initial 0.
  explicit BoxThread(const char16_t* text)
      : thread_([this, text] {
          result_ = AfxMessageBox(text, MB_OK);
          done_ = true;
        }) {}
  ~BoxThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  int result() const { return result_; }

 private:
  // Both values are declared before thread_ because members are built in this order: with thread_
  // first, the new thread could write to atomics that do not exist yet.
  std::atomic<bool> done_{false};
  std::atomic<int> result_{0};
  std::thread thread_;
};

class MessageBoxTest : public ::testing::Test {
 protected:
  // Runs after the test body, whose local presenter is destroyed by then; clearing the pointer
  // keeps a dangling one from reaching the next test.
  void TearDown() override { dialogs::SetMessageBoxPresenter(nullptr); }
  TestResources resources_;
  ModalWatchdog watchdog_;
  CWinApp app_{u"Box test"};
};

TEST_F(MessageBoxTest, ABoxOfAnotherThreadLeavesTheDialogUsableAndReleasesTheThreadWhenAnswered) {
  RecordingPresenter presenter;
  dialogs::SetMessageBoxPresenter(&presenter);
  TestDlg dlg;
  app_.m_pMainWnd = &dlg;
  // Declared after presenter and dlg, so destroyed before them: the thread is joined while both
  // still exist.
  std::unique_ptr<BoxThread> box;
  HWND dialog = nullptr;
  // Set up before DoModal, so that the lambda runs while the dialog is open. An ASSERT inside it
  // returns from the lambda only, so the checks after DoModal still run and test box for null
  // themselves.
  WhenDialogOpens([&](QDialog* window) {
    dialog = dlg.m_hWnd;
    box = std::make_unique<BoxThread>(u"From a thread");
    ASSERT_TRUE(WaitFor([&] { return presenter.openCount() == 1; }));
    Click(Control(window, kOtherButton));
    PressKey(window, Qt::Key_Return);  // the clicked button has the focus now
    EXPECT_FALSE(box->done());
    EXPECT_TRUE(presenter.AnswerOldest(IDOK));
    ASSERT_TRUE(WaitFor([&] { return box->done(); }));
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
  // The click gives the first "other", Return on the focused button the second and Escape the
  // "cancel"; an "ok" here would mean that Return went to the default button.
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"other", "other", "cancel"}));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->result(), IDOK);
  std::vector<dialogs::MessageBoxRequest> requests = presenter.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, u"From a thread");
  EXPECT_EQ(requests[0].caption, u"Box test");
  EXPECT_NE(requests[0].owner, nullptr);
  EXPECT_EQ(requests[0].owner, dialog);  // the main window, read on the UI thread
  EXPECT_TRUE(requests[0].fromOtherThread);
}

// The main window closes and the program ends: an open box goes from the
// screen unanswered and a later one is not shown; their threads stay in
// them, to end with the process (here the test lets them go).
TEST_F(MessageBoxTest, ClosingTheMainWindowTakesOpenAndLaterBoxesAwayUnanswered) {
  RecordingPresenter presenter;
  dialogs::SetMessageBoxPresenter(&presenter);
  TestDlg dlg;
  app_.m_pMainWnd = &dlg;
  std::unique_ptr<BoxThread> open;
  WhenDialogOpens([&](QDialog* window) {
    open = std::make_unique<BoxThread>(u"Open while closing");
    ASSERT_TRUE(WaitFor([&] { return presenter.openCount() == 1; }));
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
  ASSERT_TRUE(open);
  // An answer would have taken the box off the list at once.
  EXPECT_EQ(dialogs::PendingThreadMessageBoxes(), 1);
  EXPECT_TRUE(presenter.AnswerOldest(IDOK));  // too late: ignored
  EXPECT_EQ(dialogs::PendingThreadMessageBoxes(), 1);
  BoxThread later(u"After closing");
  ASSERT_TRUE(WaitFor([&] { return dialogs::PendingThreadMessageBoxes() == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(presenter.requests().size(), 1u);  // not shown
  EXPECT_FALSE(open->done());
  EXPECT_FALSE(later.done());
  dialogs::ReleaseAbandonedMessageBoxes();
  ASSERT_TRUE(WaitFor([&] { return open->done() && later.done(); }));
  EXPECT_EQ(open->result(), IDCANCEL);
  EXPECT_EQ(later.result(), IDCANCEL);
  EXPECT_EQ(dialogs::PendingThreadMessageBoxes(), 0);
}

TEST_F(MessageBoxTest, TheRealBoxOfAnotherThreadIsTheMainWindowsIsNotModalAndAnswersItsButton) {
  TestDlg dlg;
  app_.m_pMainWnd = &dlg;
  std::unique_ptr<BoxThread> box;
  // These start values fail the checks after DoModal, so a lambda that returns early at an ASSERT
  // cannot pass for a box with the right parent and modality.
  bool modal = true;
  QWidget* parent = nullptr;
  QWidget* mainWindow = nullptr;
  WhenDialogOpens([&](QDialog* window) {
    mainWindow = window;
    box = std::make_unique<BoxThread>(u"A real box");
    QMessageBox* shown = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      // A message box is a window of its own even when it has a parent, so it is found among the
      // top-level widgets.
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* candidate = qobject_cast<QMessageBox*>(widget);
        if (candidate != nullptr && candidate->isVisible()) shown = candidate;
      }
      return shown != nullptr;
    }));
    // Copied while the box is open: once it is answered the widget may be gone, so the later
    // checks use these copies and not shown.
    modal = shown->isModal();
    parent = shown->parentWidget();
    EXPECT_EQ(shown->text(), QStringLiteral("A real box"));
    Click(Control(window, kOtherButton));  // the dialog takes input meanwhile
    QAbstractButton* ok = shown->button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    Click(ok);
    ASSERT_TRUE(WaitFor([&] { return box->done(); }));
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
  EXPECT_FALSE(modal);
  EXPECT_NE(parent, nullptr);
  EXPECT_EQ(parent, mainWindow);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->result(), IDOK);
  EXPECT_EQ(dlg.calls, (std::vector<std::string>{"other", "cancel"}));
}

TEST_F(MessageBoxTest, ABoxOfTheUiThreadIsOwnedByItsWindow) {
  RecordingPresenter presenter;
  // Differs from both IDOK and the initial 0 of result, so the check below shows that the
  // presenter's answer came back through MessageBox.
  presenter.modalAnswer = IDCANCEL;
  dialogs::SetMessageBoxPresenter(&presenter);
  TestDlg dlg;
  int result = 0;
  dlg.onOther = [&] { result = dlg.MessageBox(u"Owned", nullptr, MB_OKCANCEL); };
  WhenDialogOpens([&](QDialog* window) {
    Click(Control(window, kOtherButton));
    PressKey(window, Qt::Key_Escape);
  });
  dlg.DoModal();
  EXPECT_EQ(result, IDCANCEL);
  std::vector<dialogs::MessageBoxRequest> requests = presenter.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].owner, nullptr);
  EXPECT_EQ(requests[0].caption, u"Box test");  // no caption: the application's name
  EXPECT_EQ(requests[0].type, MB_OKCANCEL);
  EXPECT_FALSE(requests[0].fromOtherThread);
}

}  // namespace
}  // namespace tarnwick::testing
