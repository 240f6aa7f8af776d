// SPDX-License-Identifier: MIT
// The main dialog's report pane and keys through real input: the pane
// scrolls, selects and copies but never edits; F1 opens the About box;
// focus shows on every control.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <string>

#include "res/resource.h"
#include "tests/app/app_test_support.h"

namespace tarnwick::testing {
namespace {

class ReportPaneTest : public MainDialogTest {
 protected:
  // Runs the dialog with a report of `lines` lines in the pane; the dialog
  // is closed after `body`.
  void Run(int lines, const std::function<void(QDialog*, QPlainTextEdit*)>& body) {
    WhenDialogOpens([&](QDialog* window) {
      Write(lines);
      auto* pane = qobject_cast<QPlainTextEdit*>(Control(window, IDC_DETAILS));
      ASSERT_NE(pane, nullptr);
      body(window, pane);
      PressKey(window, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg_.DoModal(), IDCANCEL);
  }

  // Writes a report into the pane as the List command does.
  void Write(int lines) {
    std::u16string report;
    for (int i = 0; i < lines; ++i) report += u"Line " + LineNumber(i) + u"\r\n";
    dlg_.m_detailsView.SetSel(0, -1);
    dlg_.m_detailsView.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(report.c_str()));
  }

  static std::u16string LineNumber(int i) { return QString::number(i).toStdU16String(); }

  // The number of the line at the top of the pane.
  static int FirstVisibleLine(QPlainTextEdit* pane) {
    int position = pane->cursorForPosition(QPoint(4, 4)).position();
    return static_cast<int>(pane->toPlainText().left(position).count(QLatin1Char('\n')));
  }

  // The number of the line the caret is on.
  static int CaretLine(QPlainTextEdit* pane) {
    return static_cast<int>(
        pane->toPlainText().left(pane->textCursor().position()).count(QLatin1Char('\n')));
  }

  static void Wheel(QPlainTextEdit* pane, int notches) {
    QPoint at = pane->viewport()->rect().center();
    QWheelEvent event(at, pane->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->viewport(), &event);
  }

  static void KeyTo(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(widget, key, modifiers);
    QCoreApplication::processEvents();
  }
};

TEST_F(ReportPaneTest, ALongReportScrollsByWheelAndKeyboardAndTakesFocusByClick) {
  std::vector<int> firstLines;
  std::vector<int> caretMoves;
  bool enabled = false;
  bool focusedByClick = false;
  Run(500, [&](QDialog*, QPlainTextEdit* pane) {
    enabled = pane->isEnabled();
    firstLines.push_back(FirstVisibleLine(pane));
    Wheel(pane, 3);
    firstLines.push_back(FirstVisibleLine(pane));
    Click(pane->viewport());
    focusedByClick = QApplication::focusWidget() == pane;
    KeyTo(pane, Qt::Key_PageDown);
    firstLines.push_back(FirstVisibleLine(pane));
    // The caret moves as in any text view, and the view follows it.
    int caretLine = CaretLine(pane);
    KeyTo(pane, Qt::Key_Down);
    caretMoves.push_back(CaretLine(pane) - caretLine);
    KeyTo(pane, Qt::Key_End, Qt::ControlModifier);
    firstLines.push_back(FirstVisibleLine(pane));
    KeyTo(pane, Qt::Key_Home, Qt::ControlModifier);
    firstLines.push_back(FirstVisibleLine(pane));
    caretMoves.push_back(CaretLine(pane));
    // A new report shows its first line, wherever the last one was, with
    // the caret on it: the first Up stays there.
    KeyTo(pane, Qt::Key_End, Qt::ControlModifier);
    Write(500);
    firstLines.push_back(FirstVisibleLine(pane));
    caretMoves.push_back(pane->textCursor().position());
    KeyTo(pane, Qt::Key_Up);
    caretMoves.push_back(CaretLine(pane));
    firstLines.push_back(FirstVisibleLine(pane));
  });
  EXPECT_TRUE(enabled);
  ASSERT_EQ(firstLines.size(), 7u);
  EXPECT_EQ(firstLines[0], 0);
  EXPECT_GT(firstLines[1], firstLines[0]) << "wheel";
  EXPECT_TRUE(focusedByClick);
  EXPECT_GT(firstLines[2], firstLines[1]) << "Page Down";
  EXPECT_GT(firstLines[3], 450) << "Ctrl+End";
  EXPECT_EQ(firstLines[4], 0) << "Ctrl+Home";
  EXPECT_EQ(firstLines[5], 0) << "a new report";
  EXPECT_EQ(firstLines[6], 0) << "Up in a new report";
  EXPECT_EQ(caretMoves, (std::vector<int>{1, 0, 0, 0}))
      << "Down, then Ctrl+Home; in a new report the caret at its start, and Up";
}

// What the keyboard and the mouse select, read back through the clipboard:
// a triple click takes one line, Ctrl+Home and Ctrl+End go to the ends of
// the report, Shift extends the selection.
TEST_F(ReportPaneTest, TripleClickSelectsALineAndShiftWithTheKeysSelectsLines) {
  std::vector<QString> copied;
  Run(300, [&](QDialog* window, QPlainTextEdit* pane) {
    auto copy = [&] {
      QApplication::clipboard()->clear();
      KeyTo(pane, Qt::Key_C, Qt::ControlModifier);
      copied.push_back(QApplication::clipboard()->text());
    };
    QWindow* handle = window->windowHandle();
    QRect line0 = pane->cursorRect(QTextCursor(pane->document()));
    QPoint onLine5 = pane->viewport()->mapTo(
        window, QPoint(line0.left() + 10, line0.center().y() + 5 * line0.height()));
    QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, onLine5);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, onLine5);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, onLine5);
    copy();
    KeyTo(pane, Qt::Key_Home, Qt::ControlModifier);
    KeyTo(pane, Qt::Key_Down, Qt::ShiftModifier);
    KeyTo(pane, Qt::Key_Down, Qt::ShiftModifier);
    copy();
    KeyTo(pane, Qt::Key_End, Qt::ControlModifier);
    KeyTo(pane, Qt::Key_Up, Qt::ShiftModifier);
    copy();
    // From line 1 to the end; the lines between are in the report's blocks.
    KeyTo(pane, Qt::Key_Home, Qt::ControlModifier);
    KeyTo(pane, Qt::Key_Down);
    KeyTo(pane, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    copy();
  });
  QString fromLine1;
  for (int i = 1; i < 300; ++i) fromLine1 += QStringLiteral("Line %1\n").arg(i);
  EXPECT_EQ(copied, (std::vector<QString>{"Line 5\n", "Line 0\nLine 1\n", "Line 299\n",
                                           fromLine1}));
}

// With the focus in the pane, scrolling leaves no mark of the focus frame
// on the text: the pixels on screen, not a fresh rendering.
TEST_F(ReportPaneTest, ScrollingTheFocusedPaneLeavesNoFrameOnTheText) {
  std::vector<int> marked;
  Run(300, [&](QDialog* window, QPlainTextEdit* pane) {
    pane->setFocus(Qt::TabFocusReason);
    QColor frame = pane->palette().color(QPalette::Active, QPalette::Highlight);
    QWidget* viewport = pane->viewport();
    auto framePixelsInside = [&] {
      QCoreApplication::processEvents();
      QRect inside(viewport->mapTo(window, QPoint(3, 3)), viewport->size() - QSize(6, 6));
      QImage shown = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
      int count = 0;
      for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) count += shown.pixelColor(x, y) == frame;
      }
      return count;
    };
    marked.push_back(framePixelsInside());
    Wheel(pane, 1);
    marked.push_back(framePixelsInside());
    KeyTo(pane, Qt::Key_PageDown);
    marked.push_back(framePixelsInside());
    pane->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    marked.push_back(framePixelsInside());
  });
  EXPECT_EQ(marked, (std::vector<int>{0, 0, 0, 0})) << "at first, after the wheel, Page Down, "
                                                        "the scroll bar's arrow";
}

TEST_F(ReportPaneTest, SelectedTextCopiesAndTheMenuOffersOnlyCopyAndSelectAll) {
  QString dragged;
  QStringList menu;
  QString copiedAll;
  QString report;
  Run(40, [&](QDialog* window, QPlainTextEdit* pane) {
    report = pane->toPlainText();
    QApplication::clipboard()->clear();
    // A drag with the mouse from the start of line 1 to the start of line 3.
    QWidget* viewport = pane->viewport();
    QRect line0 = pane->cursorRect(QTextCursor(pane->document()));
    QPoint from = viewport->mapTo(window, QPoint(line0.left(), line0.center().y() + line0.height()));
    QPoint to = from + QPoint(0, 2 * line0.height());
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(handle, (from + to) / 2);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
    KeyTo(pane, Qt::Key_C, Qt::ControlModifier);
    dragged = QApplication::clipboard()->text();

    // The context menu: Copy and Select All, nothing that edits.
    QApplication::clipboard()->clear();
    ClickAt(window, viewport->mapTo(window, viewport->rect().center()), Qt::RightButton);
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    QAction* selectAll = nullptr;
    for (QAction* action : popup->actions()) {
      if (action->isSeparator()) continue;
      menu << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
      if (menu.back() == QStringLiteral("Select All")) selectAll = action;
    }
    ASSERT_NE(selectAll, nullptr);
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier,
                      popup->actionGeometry(selectAll).center());
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    KeyTo(pane, Qt::Key_C, Qt::ControlModifier);
    copiedAll = QApplication::clipboard()->text();
  });
  EXPECT_EQ(dragged, QStringLiteral("Line 1\nLine 2\n"));
  EXPECT_EQ(menu, (QStringList{"Copy", "Select All"}));
  EXPECT_EQ(copiedAll, report);
}

TEST_F(ReportPaneTest, TypingPastingAndDeletingInThePaneChangeNothing) {
  QString before;
  QString after;
  Run(20, [&](QDialog*, QPlainTextEdit* pane) {
    before = pane->toPlainText();
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    Click(pane->viewport());
    QTest::keyClicks(pane, QStringLiteral("typed text"));
    for (auto [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Backspace, {}},
             {Qt::Key_Delete, {}},
             {Qt::Key_V, Qt::ControlModifier},
             {Qt::Key_X, Qt::ControlModifier},
             {Qt::Key_Z, Qt::ControlModifier},
             {Qt::Key_A, Qt::ControlModifier},
             {Qt::Key_Delete, {}},
             {Qt::Key_Tab, Qt::ShiftModifier}}) {
      KeyTo(pane, key, modifiers);
    }
    after = pane->toPlainText();
  });
  EXPECT_FALSE(before.isEmpty());
  EXPECT_EQ(after, before);
}

TEST_F(ReportPaneTest, F1OpensTheAboutBoxFromTheDialogAndFromThePane) {
  QStringList titles;
  Run(5, [&](QDialog* window, QPlainTextEdit* pane) {
    for (QWidget* focus : {Control(window, IDOK), static_cast<QWidget*>(pane)}) {
      focus->setFocus(Qt::OtherFocusReason);
      WhenDialogOpens([&](QDialog* about) {
        titles << about->windowTitle();
        PressKey(about, Qt::Key_Escape);
      });
      PressKey(window, Qt::Key_F1);
      ASSERT_TRUE(WaitFor([&] { return VisibleDialogs().size() == 1; }));
    }
  });
  EXPECT_EQ(titles, (QStringList{"About Tarnwick", "About Tarnwick"}));
}

// The empty list view and the pane show a focus frame of their own.
TEST_F(ReportPaneTest, TheEmptyListViewAndThePaneShowTheirFocus) {
  std::vector<std::pair<int, bool>> changed;
  Run(5, [&](QDialog* window, QPlainTextEdit*) {
    for (int id : {IDC_NETWORK_LIST, IDC_DETAILS}) {
      QWidget* control = Control(window, id);
      Control(window, IDOK)->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      QImage unfocused = control->grab().toImage();
      control->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      QImage focused = control->grab().toImage();
      changed.emplace_back(id, focused != unfocused);
    }
  });
  EXPECT_EQ(changed, (std::vector<std::pair<int, bool>>{{IDC_NETWORK_LIST, true},
                                                        {IDC_DETAILS, true}}));
}

}  // namespace
}  // namespace tarnwick::testing
