// SPDX-License-Identifier: MIT
// The main dialog as the template makes it, its system menu and the About
// box, driven through its window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTableView>

#include "platform/dialogs/fonts.h"
#include "platform/dialogs/resources.h"
#include "platform/dialogs/testing.h"
#include "res/resource.h"
#include "res/tarnwick_resources.h"
#include "tests/app/app_test_support.h"

namespace tarnwick::testing {
namespace {

// Checks the main dialog's layout, tab order, system menu, About box and icon by driving the open
// window with synthetic input. A test queues a callback with WhenDialogOpens and then enters the
// modal loop, in which the callback runs; the callback ends by closing the dialog, because the
// modal call returns only then. What the callback sees goes into locals captured by reference, and
// much of it is checked after the loop has ended. The menu tests share the helpers that open a
// popup and turn its entries into plain strings.
const dialogs::DialogTemplate& MainTemplate() {
  return *dialogs::FindDialogTemplate(nullptr, MAKEINTRESOURCE(IDD_MAIN_DIALOG));
}

TEST_F(MainDialogTest, ControlsSitAtTheirTemplateRectanglesWithTheirTexts) {
  struct Expected {
    int id;
    const char* text;  // null: not a button
    int x, y, cx, cy;
  };
  // Positions and sizes are in dialog units, not pixels. The trailing space in "Check for Network
  // " belongs to the caption and is compared with it.
  const Expected controls[] = {
      {IDOK, "List Available Network", 24, 17, 78, 16},
      {IDCANCEL, "Cancel", 67, 64, 42, 15},
      {IDC_CHECK_FOR_NETWORK, "Check for Network ", 20, 42, 82, 14},
      {IDC_NETWORK_LIST, nullptr, 119, 16, 271, 74},
      {IDC_DETAILS, nullptr, 119, 94, 274, 69},
      {IDC_STOP, "Stop", 14, 63, 50, 16},
  };
  // A dialog unit depends on the font, so the expected pixels are worked out from the template's
  // own font and hold whatever size that font has on the machine.
  dialogs::DialogUnits units = dialogs::DialogUnitsOf(dialogs::DialogFont(MainTemplate()));
  WhenDialogOpens([&](QDialog* window) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwick"));
    // QWidget::size() leaves out the window frame, so 412 by 172 units is the area inside it.
    EXPECT_EQ(window->size(), units.ToPixels(0, 0, 412, 172).size());
    // Fixed size, no minimise or maximise box.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window->font().pointSize(), 8);
    for (const Expected& c : controls) {
      QWidget* control = Control(window, c.id);
      ASSERT_NE(control, nullptr) << c.id;
      EXPECT_EQ(control->geometry(), units.ToPixels(c.x, c.y, c.cx, c.cy)) << c.id;
      // The list and the pane have no caption: for them only the existence and the rectangle are
      // checked here.
      if (c.text == nullptr) continue;
      auto* button = qobject_cast<QPushButton*>(control);
      ASSERT_NE(button, nullptr) << c.id;
      EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
      // The text fits inside the button's frame.
      EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()), button->width() - 4)
          << c.text;
    }
    EXPECT_TRUE(qobject_cast<QPushButton*>(Control(window, IDOK))->isDefault());
    auto* details = qobject_cast<QPlainTextEdit*>(Control(window, IDC_DETAILS));
    ASSERT_NE(details, nullptr);
    // The template's WS_DISABLED makes the pane read-only, not disabled.
    EXPECT_TRUE(details->isReadOnly());
    EXPECT_TRUE(details->isEnabled());
    EXPECT_TRUE(details->toPlainText().isEmpty());
    auto* list = qobject_cast<QTableView*>(Control(window, IDC_NETWORK_LIST));
    ASSERT_NE(list, nullptr);
    QStringList headings;
    // The loop runs over the model's own column count, so an extra or a lost column shows up in
    // the comparison of the headings.
    for (int column = 0; column < list->model()->columnCount(); ++column) {
      headings << list->model()->headerData(column, Qt::Horizontal).toString();
      EXPECT_EQ(list->horizontalHeader()->sectionSize(column), 150);
    }
    EXPECT_EQ(headings, (QStringList{"Available Networks", "Internet Status", "Type"}));
    EXPECT_EQ(list->model()->rowCount(), 0);
    PressKey(window, Qt::Key_Escape);
  });
  EXPECT_EQ(dlg_.DoModal(), IDCANCEL);
}

// Seven controls are expected for six Tab presses: the one that has the focus at the start, then
// one for each press, the last press wrapping round to IDOK. After DoModal only the pointers are
// compared, so the widgets need not exist any more.
TEST_F(MainDialogTest, TabFollowsTheTemplateOrderFromTheDefaultButton) {
  std::vector<QWidget*> visited;
  std::vector<QWidget*> expected;
  WhenDialogOpens([&](QDialog* window) {
    // The read-only report pane is a tab stop after the list view.
    expected = Controls(window, {IDOK, IDCANCEL, IDC_CHECK_FOR_NETWORK, IDC_NETWORK_LIST,
                                 IDC_DETAILS, IDC_STOP, IDOK});
    visited = FocusThroughTabs(window, 6);
    PressKey(window, Qt::Key_Escape);
  });
  dlg_.DoModal();
  EXPECT_EQ(visited, expected);
}

TEST_F(MainDialogTest, TheCloseButtonGivesIdcancel) {
  WhenDialogOpens([&](QDialog* window) { CloseWindow(window); });
  EXPECT_EQ(dlg_.DoModal(), IDCANCEL);
}

// A separator becomes "-", so its place in the menu is compared too. The other texts keep their
// "&" mnemonics and the shortcut after the tab.
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return texts;
}

// The point (2, 2) lies outside every control, the leftmost of which starts at x 14 and the
// topmost at y 16 in dialog units, so the dialog itself gets the click. The popup is closed before
// returning, so that a caller's Escape reaches the dialog and not the menu. If no popup comes, the
// empty list makes the caller's comparison fail.
QStringList SystemMenuTexts(QDialog* window) {
  ClickAt(window, QPoint(2, 2), Qt::RightButton);
  if (!WaitFor([] { return QApplication::activePopupWidget() != nullptr; })) return {};
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QStringList texts = MenuTexts(popup);
  popup->close();
  return texts;
}

const QStringList kStandardItems = {"&Restore", "&Move", "Mi&nimize", "-", "&Close\tAlt+F4"};

TEST_F(MainDialogTest, TheSystemMenuEndsWithASeparatorAndTheAboutEntry) {
  QStringList texts;
  WhenDialogOpens([&](QDialog* window) {
    texts = SystemMenuTexts(window);
    PressKey(window, Qt::Key_Escape);
  });
  dlg_.DoModal();
  EXPECT_EQ(texts, kStandardItems + (QStringList{"-", "&About Tarnwick..."}));
}

// The menu that the keyboard opens (Shift+F10, or the menu key, which the
// platform delivers as a context-menu event from the keyboard) is the one a
// right click opens there: on a button, which has none of its own, the
// dialog's; in the report pane the pane's.
TEST_F(MainDialogTest, ShiftF10AndTheMenuKeyOpenTheMenuOfWhereTheFocusIs) {
  struct Case {
    const char* what;
    bool shiftF10;  // else the menu key's event
    int focus;
    QString lastItem;
  };
  const Case cases[] = {
      {"Shift+F10 on the default button", true, IDOK, "About Tarnwick..."},
      {"the menu key on the default button", false, IDOK, "About Tarnwick..."},
      {"Shift+F10 in the report pane", true, IDC_DETAILS, "Select All"},
      {"the menu key in the report pane", false, IDC_DETAILS, "Select All"},
  };
  // Failures are collected rather than asserted at once, so one bad case does not hide the later
  // ones and the Escape that ends DoModal is still sent.
  std::vector<std::string> problems;
  WhenDialogOpens([&](QDialog* window) {
    for (const Case& c : cases) {
      QWidget* focus = Control(window, c.focus);
      focus->setFocus(Qt::TabFocusReason);
      if (c.shiftF10) {
        // The key goes to the native window's QWindow, so Qt has to route it to the focused
        // control itself; the menu key's event below is handed to that control directly.
        QTest::keyClick(window->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
      } else {
        const QPoint centre = focus->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, focus->mapToGlobal(centre));
        QCoreApplication::sendEvent(focus, &menu);
      }
      if (!WaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
        problems.push_back(std::string(c.what) + ": no menu");
        continue;
      }
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // Only the visible label is kept: "&About Tarnwick..." becomes "About Tarnwick...", and a
      // shortcut after a tab is cut off.
      const QString last = popup->actions().back()->text().remove(QLatin1Char('&')).section(
          QLatin1Char('\t'), 0, 0);
      if (last != c.lastItem) problems.push_back(std::string(c.what) + ": " + last.toStdString());
      popup->close();
      // Without this wait the next case could find the old popup still active and take it for its
      // own.
      WaitFor([] { return QApplication::activePopupWidget() == nullptr; });
    }
    PressKey(window, Qt::Key_Escape);
  });
  dlg_.DoModal();
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// The override must be registered before DoModal, and it stays registered until the test ends. The
// expected list also lacks the separator: with an empty text neither it nor the entry is added.
TEST_F(MainDialogTest, AnEmptyAboutTextAddsNothingToTheSystemMenu) {
  static const dialogs::StringResource kEmpty[] = {{IDS_ABOUTBOX, u""}};
  static const dialogs::ResourceModule kOverride = {u"empty-about", nullptr, 0, kEmpty, 1,
                                                    nullptr, 0, nullptr};
  dialogs::ResourceRegistration registration(&kOverride);
  QStringList texts;
  WhenDialogOpens([&](QDialog* window) {
    texts = SystemMenuTexts(window);
    PressKey(window, Qt::Key_Escape);
  });
  dlg_.DoModal();
  EXPECT_EQ(texts, kStandardItems);
}

TEST_F(MainDialogTest, TheAboutItemAndEveryCommandOfItsRangeOpenTheAboutBox) {
  std::vector<UINT> opened;
  QString title;
  QString version;
  bool ownedAndModal = false;
  WhenDialogOpens([&](QDialog* window) {
    // The menu item, chosen with the mouse.
    ClickAt(window, QPoint(2, 2), Qt::RightButton);
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Queued before the click, so that something is there to close the modal box even if its loop
    // runs inside the click.
    WhenDialogOpens([&](QDialog* about) {
      title = about->windowTitle();
      ownedAndModal = about->parentWidget() == window && about->windowModality() == Qt::WindowModal;
      for (QLabel* label : about->findChildren<QLabel*>()) {
        if (label->text().startsWith("Tarnwick")) version = label->text();
      }
      Click(Control(about, IDOK));
    });
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      popup->actionGeometry(popup->actions().back()).center());
    // Both conditions matter: the title shows that the box came, the count that it has gone and
    // only the main dialog is left before the commands below are sent.
    ASSERT_TRUE(WaitFor([&] { return !title.isEmpty() && VisibleDialogs().size() == 1; }));

    // Commands that differ from IDM_ABOUTBOX only in the low four bits.
    for (UINT command = 0x0010; command <= 0x001F; ++command) {
      // Each command gets a callback of its own, queued before the message is sent. Windows keeps
      // the low four bits of a WM_SYSCOMMAND value for itself: 0x001F masked with 0xFFF0 is
      // 0x0010, while 0x0020 stays a different command.
      WhenDialogOpens([&, command](QDialog* about) {
        if (about->windowTitle() == QStringLiteral("About Tarnwick")) opened.push_back(command);
        PressKey(about, Qt::Key_Escape);
      });
      dlg_.SendMessage(WM_SYSCOMMAND, command, 0);
    }
    // Other commands take the default path and open nothing.
    dlg_.SendMessage(WM_SYSCOMMAND, 0x0020, 0);
    dlg_.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitFor([&] { return window->isMinimized(); }));
    EXPECT_EQ(VisibleDialogs().size(), 1);
    // Restored first, so that the closing Escape goes to a window that is no longer minimised.
    dlg_.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    PressKey(window, Qt::Key_Escape);
  });
  dlg_.DoModal();
  EXPECT_EQ(title, QStringLiteral("About Tarnwick"));
  EXPECT_EQ(version, QStringLiteral("Tarnwick Version 1.0"));
  EXPECT_TRUE(ownedAndModal);
  // Sixteen commands in sending order: one that opened no About box, or opened it twice, makes the
  // vectors differ.
  std::vector<UINT> expected;
  for (UINT command = 0x0010; command <= 0x001F; ++command) expected.push_back(command);
  EXPECT_EQ(opened, expected);
}

TEST_F(MainDialogTest, TheIconIsTheWindowIconAndTheDragCursor) {
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  HICON dragIcon = nullptr;
  bool windowIcon = false;
  WhenDialogOpens([&](QDialog* window) {
    // The handles are fetched while the dialog is open, since the messages need its window; they
    // come back as integer results, hence the casts.
    bigIcon = reinterpret_cast<HICON>(dlg_.SendMessage(WM_GETICON, ICON_BIG, 0));
    smallIcon = reinterpret_cast<HICON>(dlg_.SendMessage(WM_GETICON, ICON_SMALL, 0));
    dragIcon = reinterpret_cast<HICON>(dlg_.SendMessage(WM_QUERYDRAGICON, 0, 0));
    windowIcon = !window->windowIcon().isNull();
    PressKey(window, Qt::Key_Escape);
  });
  dlg_.DoModal();
  // Checked first and fatally: if m_hIcon were null, three null replies would match it and the
  // comparisons below would pass.
  ASSERT_NE(dlg_.m_hIcon, nullptr);
  EXPECT_EQ(bigIcon, dlg_.m_hIcon);
  EXPECT_EQ(smallIcon, dlg_.m_hIcon);
  EXPECT_EQ(dragIcon, dlg_.m_hIcon);
  EXPECT_TRUE(windowIcon);
  EXPECT_EQ(dialogs::IconImageOf(dlg_.m_hIcon).size(), QSize(32, 32));
}

TEST_F(MainDialogTest, InitInstanceRunsTheMainDialogAndEndsTheApplication) {
  EXPECT_EQ(AfxGetApp(), &theApp);
  QString title;
  WhenDialogOpens([&](QDialog* window) {
    title = window->windowTitle();
    EXPECT_NE(AfxGetMainWnd(), nullptr);
    PressKey(window, Qt::Key_Escape);
  });
  // InitInstance runs the dialog's modal loop itself, so the callback has to be queued before it.
  // Returning FALSE is how an MFC application ends without entering its main message loop.
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_EQ(title, QStringLiteral("Tarnwick"));
  EXPECT_EQ(std::u16string(theApp.m_pszRegistryKey), u"Local AppWizard-Generated Applications");
  // The dialog is gone, and with it the main window.
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

}  // namespace
}  // namespace tarnwick::testing
