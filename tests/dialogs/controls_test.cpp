// SPDX-License-Identifier: MIT
// The list view and the rich edit through their messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <memory>

#include "platform/dialogs/controls.h"
#include "platform/dialogs/list_view.h"
#include "platform/dialogs/rich_edit.h"

namespace tarnwick::dialogs {
namespace {

using Table = std::vector<std::vector<QString>>;

// Tests send messages through control_ and check the outcome in the model or view of list_.
// parent_ is declared first because list_ takes its address on construction, and it therefore also
// outlives list_.
class ListViewTest : public ::testing::Test {
 protected:
  ListViewTest() : list_(1003, WS_CHILD | WS_VISIBLE | LVS_REPORT, &parent_) {
    control_.SubclassWindow(list_.hwnd());
    control_.InsertColumn(0, u"Name", LVCFMT_LEFT, 150, -1);
    control_.InsertColumn(1, u"Status", LVCFMT_LEFT, 120);
    control_.InsertColumn(2, u"Type", LVCFMT_RIGHT, 90);
  }
  // A destructor body runs before the members are destroyed, so control_ lets go of the window
  // handle while list_ still exists.
  ~ListViewTest() override { control_.Detach(); }

  // Reads the cells from the model and not from the screen, so tests that never show the widget
  // can use it too.
  Table Rows() const {
    Table rows;
    ListViewModel* model = list_.model();
    for (int r = 0; r < model->rowCount(); ++r) {
      std::vector<QString> cells;
      for (int c = 0; c < model->columnCount(); ++c) {
        cells.push_back(model->data(model->index(r, c), Qt::DisplayRole).toString());
      }
      rows.push_back(cells);
    }
    return rows;
  }

  QWidget parent_;
  ListViewImpl list_;
  CListCtrl control_;
};

TEST_F(ListViewTest, ColumnsHaveTheirHeadingsWidthsAndAlignment) {
  QHeaderView* header = list_.view()->horizontalHeader();
  ListViewModel* model = list_.model();
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
  EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Type");
  EXPECT_EQ(header->sectionSize(0), 150);
  EXPECT_EQ(header->sectionSize(1), 120);
  EXPECT_EQ(header->sectionSize(2), 90);
  // There is no row yet and so no cell to align. The same question is asked again after a row is
  // inserted, when the right-aligned third column must answer.
  EXPECT_EQ(model->data(model->index(0, 0), Qt::TextAlignmentRole), QVariant());
  control_.InsertItem(0, u"x");
  EXPECT_EQ(model->data(model->index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(ListViewTest, InsertSetAndDeleteRows) {
  EXPECT_EQ(control_.InsertItem(LVIF_TEXT, 0, u"b", 0, 0, 0, 0), 0);
  // Inserting at 0 again pushes "b" down to row 1, which is why the edits below address "b" as row
  // 1.
  EXPECT_EQ(control_.InsertItem(LVIF_TEXT, 0, u"a", 0, 0, 0, 0), 0);
  EXPECT_EQ(control_.InsertItem(LVIF_TEXT, 9, u"c", 0, 0, 0, 0), 2);  // past the end: appended
  EXPECT_EQ(control_.InsertItem(LVIF_TEXT, 3, nullptr, 0, 0, 0, 0), 3);  // no text: empty cell
  EXPECT_TRUE(control_.SetItemText(1, 1, u"up"));
  EXPECT_TRUE(control_.SetItemText(1, 2, u"6"));
  EXPECT_TRUE(control_.SetItemText(1, 2, u"-1"));  // the last value stays
  // Four rows and three columns exist, so row 4 and column 3 are each the first index past the
  // end. Both calls must fail and leave the table as it was.
  EXPECT_FALSE(control_.SetItemText(4, 1, u"no such row"));
  EXPECT_FALSE(control_.SetItemText(0, 3, u"no such column"));
  EXPECT_EQ(Rows(), (Table{{"a", "", ""}, {"b", "up", "-1"}, {"c", "", ""}, {"", "", ""}}));

  EXPECT_TRUE(control_.SendMessage(LVM_DELETEITEM, 2, 0));
  EXPECT_EQ(Rows(), (Table{{"a", "", ""}, {"b", "up", "-1"}, {"", "", ""}}));
  // Emptying the way the List command does: row 0 until there is none.
  int deleted = 0;
  while (control_.SendMessage(LVM_DELETEITEM, 0, 0)) ++deleted;
  // Three rows were left after the single deletion above. The loop ends only because deleting from
  // an empty list returns FALSE.
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(control_.GetItemCount(), 0);
  EXPECT_FALSE(control_.SendMessage(LVM_DELETEITEM, 0, 0));
}

TEST_F(ListViewTest, DeletingRowZeroOfManyRowsKeepsTheRest) {
  for (int i = 0; i < 1000; ++i) {
    control_.InsertItem(i, QString::number(i).toStdU16String().c_str());
  }
  // Row 0 goes 998 times, so of the rows 0 to 999 only the last two remain, in their order.
  for (int i = 0; i < 998; ++i) ASSERT_TRUE(control_.SendMessage(LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(Rows(), (Table{{"998", "", ""}, {"999", "", ""}}));
}

// A deletion that leaves rows keeps what the view shows of them: with a
// row current it is told row by row and the row stays current; with none,
// the rows reach it at once and it still shows the rest from the top.
TEST_F(ListViewTest, DeletingSomeRowsKeepsTheCurrentRowAndTheView) {
  parent_.resize(320, 160);
  list_.view()->setGeometry(0, 0, 320, 160);
  // The view must be shown and have a size, since the checks below ask which row is drawn at a
  // point.
  parent_.show();
  QTableView* view = list_.view();
  for (bool withCurrent : {true, false}) {
    for (int i = 0; i < 5; ++i) control_.InsertItem(i, QString::number(i).toStdU16String().c_str());
    QCoreApplication::processEvents();
    // Row 3 holds "3". Deleting row 0 moves it to row 2, and deleting row 1, by then "2", moves it
    // to row 1. That is the current row expected below; without a current row the view reports -1.
    if (withCurrent) view->setCurrentIndex(list_.model()->index(3, 0));
    ASSERT_TRUE(control_.SendMessage(LVM_DELETEITEM, 0, 0));
    ASSERT_TRUE(control_.SendMessage(LVM_DELETEITEM, 1, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(), (Table{{"1", "", ""}, {"3", "", ""}, {"4", "", ""}})) << withCurrent;
    EXPECT_EQ(view->currentIndex().row(), withCurrent ? 1 : -1) << withCurrent;
    EXPECT_EQ(view->indexAt(QPoint(2, 2)).data().toString(), QStringLiteral("1")) << withCurrent;
    // The second pass inserts at 0 to 4 again and needs an empty list to start from.
    control_.SendMessage(LVM_DELETEALLITEMS, 0, 0);
    QCoreApplication::processEvents();
  }
}

TEST_F(ListViewTest, AListingAfterEmptyingStartsAtTheFirstRowWithNothingSelected) {
  parent_.resize(320, 160);
  list_.view()->setGeometry(0, 0, 320, 160);
  parent_.show();
  auto fill = [&] {
    // 300 rows are far more than a view 160 pixels high can show, so there is something to scroll.
    for (int i = 0; i < 300; ++i) control_.InsertItem(i, QString::number(i).toStdU16String().c_str());
    QCoreApplication::processEvents();
  };
  QTableView* view = list_.view();
  for (bool deleteAll : {false, true}) {
    fill();
    view->scrollToBottom();
    view->setCurrentIndex(list_.model()->index(299, 0));
    QCoreApplication::processEvents();
    // Guards the later check: if the view had never scrolled, finding the bar at 0 after the
    // refill would prove nothing.
    ASSERT_GT(view->verticalScrollBar()->value(), 0);
    // Emptied row by row as the List command does, or at once.
    if (deleteAll) {
      control_.SendMessage(LVM_DELETEALLITEMS, 0, 0);
    } else {
      while (control_.SendMessage(LVM_DELETEITEM, 0, 0)) {
      }
    }
    // No events are processed between emptying and refilling, so the old scroll position, current
    // row and selection must be gone even though the view gets no pause while the list is empty.
    fill();
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << deleteAll;
    EXPECT_EQ(view->indexAt(QPoint(2, 2)).row(), 0) << deleteAll;
    EXPECT_FALSE(view->currentIndex().isValid()) << deleteAll;
    EXPECT_FALSE(view->selectionModel()->hasSelection()) << deleteAll;
    control_.SendMessage(LVM_DELETEALLITEMS, 0, 0);
  }
}

// The list's rows as someone at the keyboard and the mouse takes them: a
// click and a Ctrl+click select two rows unless the style asks for one,
// and Ctrl+C copies the selected rows, cells tab-separated, rows
// newline-separated.
TEST(ListViewSelectionTest, CtrlCCopiesTheSelectedRowsAndTheStyleSaysHowMany) {
  struct Case {
    const char* what;
    DWORD style;
    const char* copied;
  };
  const Case cases[] = {
      {"several (the template's style)", 0, "a\t1\tx\nc\t3\tz"},
      {"one (LVS_SINGLESEL)", LVS_SINGLESEL, "c\t3\tz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget parent;
    ListViewImpl list(1003, WS_CHILD | WS_VISIBLE | LVS_REPORT | c.style, &parent);
    CListCtrl control;
    control.SubclassWindow(list.hwnd());
    for (int column = 0; column < 3; ++column) {
      control.InsertColumn(column, u"Column", LVCFMT_LEFT, 80, -1);
    }
    const char16_t* rows[][3] = {{u"a", u"1", u"x"}, {u"b", u"2", u"y"}, {u"c", u"3", u"z"}};
    for (int row = 0; row < 3; ++row) {
      control.InsertItem(row, rows[row][0]);
      control.SetItemText(row, 1, rows[row][1]);
      control.SetItemText(row, 2, rows[row][2]);
    }
    parent.resize(320, 160);
    list.view()->setGeometry(0, 0, 320, 160);
    parent.show();
    QCoreApplication::processEvents();
    QTableView* view = list.view();
    auto centre = [&](int row) { return view->visualRect(list.model()->index(row, 1)).center(); };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.copied));
    control.Detach();
  }
}

// A cell cut short shows its whole text as a tooltip; one shown whole has
// none. A screen reader hears a cell as its whole row, each cell after its
// column's heading, and a row's header is named after its first cell.
TEST_F(ListViewTest, ACellCutShortShowsItsWholeTextAndAScreenReaderHearsTheRow) {
  const QString longName = QStringLiteral("Unidentified network (a-very-long-interface-name0)");
  control_.InsertItem(0, longName.toStdU16String().c_str());
  control_.SetItemText(0, 1, u"up");
  control_.SetItemText(0, 2, u"6");
  control_.InsertItem(1, u"");
  parent_.resize(420, 160);
  list_.view()->setGeometry(0, 0, 420, 160);
  parent_.show();
  QCoreApplication::processEvents();
  QTableView* view = list_.view();
  struct Case {
    int column;
    QString tooltip;  // empty: none
  };
  // The cell shown whole first: a tooltip once shown takes a while to go.
  for (const Case& c : {Case{1, QString()}, Case{0, longName}}) {
    const QPoint at = view->visualRect(list_.model()->index(0, c.column)).center();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tooltip) << c.column;
  }
  QToolTip::hideText();
  ListViewModel* model = list_.model();
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(model->data(model->index(0, column), Qt::AccessibleTextRole).toString(),
              "Name: " + longName + ", Status: up, Type: 6");
  }
  EXPECT_EQ(model->headerData(0, Qt::Vertical, Qt::AccessibleTextRole).toString(), longName);
  EXPECT_EQ(model->headerData(1, Qt::Vertical, Qt::AccessibleTextRole).toString(), "Row 2");
}

// Built like the list fixture: control_ sends the messages and edit_ shows their effect.
// ES_READONLY stops the user from typing, but the text can still be changed through messages.
class RichEditTest : public ::testing::Test {
 protected:
  RichEditTest()
      : edit_(1004, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY, &parent_) {
    control_.SubclassWindow(edit_.hwnd());
  }
  // Detaches while edit_ is still alive, since members are destroyed after this body.
  ~RichEditTest() override { control_.Detach(); }

  void ReplaceAll(const char16_t* text) {
    // WM_CLEAR deletes just the current selection, so it does not empty the control by itself. The
    // range 0 to -1 then selects all the text, and EM_REPLACESEL puts the new text in its place.
    // The selection must be set before the replacement.
    control_.SendMessage(WM_CLEAR, 0, 0);
    control_.SetSel(0, -1);
    control_.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  }
  QString Text() const { return edit_.edit()->toPlainText(); }

  QWidget parent_;
  RichEditImpl edit_;
  CRichEditCtrl control_;
};

TEST_F(RichEditTest, ReplacingTheWholeSelectionReplacesTheText) {
  ReplaceAll(u"first \r\nsecond \r\n");
  // Each CR LF pair becomes one line break, which toPlainText returns as a single \n.
  EXPECT_EQ(Text(), "first \nsecond \n");
  ReplaceAll(u"third \r\n");
  EXPECT_EQ(Text(), "third \n");
  // An empty replacement still removes the selected text, so this is how the control is emptied.
  ReplaceAll(u"");
  EXPECT_EQ(Text(), "");
  EXPECT_TRUE(edit_.edit()->isReadOnly());
  EXPECT_EQ(edit_.edit()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(RichEditTest, ALongReportReadsBackLineForLine) {
  std::u16string report;
  QString expected;
  for (int i = 0; i < 300; ++i) {
    // The blank before the line end is part of the text and must survive the round trip.
    std::u16string line = u"Line " + QString::number(i).toStdU16String() + u" ";
    report += line + u"\r\n";
    expected += QString::fromStdU16String(line) + "\n";
  }
  ReplaceAll(report.c_str());
  EXPECT_EQ(Text(), expected);
  // Lines share blocks, and a line break still counts as one character.
  EXPECT_LT(edit_.edit()->document()->blockCount(), 300);
  // QTextDocument counts the closing paragraph separator as a character, hence the one more than
  // the text holds.
  EXPECT_EQ(edit_.edit()->document()->characterCount(), expected.size() + 1);
}

TEST_F(RichEditTest, SelectionsClearAndReplaceParts) {
  ReplaceAll(u"abcdef");
  // Positions lie between characters: 1 to 3 covers "bc" and leaves "adef". Then 1 to 2 covers
  // "d", which gives way to "XY", a break and "Z".
  control_.SetSel(1, 3);
  control_.SendMessage(WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(), "adef");
  control_.SetSel(1, 2);
  // A lone CR counts as a line break as well, not just CR LF.
  control_.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"XY\rZ"));
  EXPECT_EQ(Text(), "aXY\nZef");
  // A negative start drops the selection: the text goes in at the caret.
  control_.SetSel(-1, 0);
  control_.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"!"));
  // The caret stood behind the "Z" just inserted, so the "!" lands between "Z" and "ef".
  EXPECT_EQ(Text(), "aXY\nZ!ef");
  // WM_CLEAR without a selection deletes nothing.
  control_.SendMessage(WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(), "aXY\nZ!ef");
}

}  // namespace
}  // namespace tarnwick::dialogs
