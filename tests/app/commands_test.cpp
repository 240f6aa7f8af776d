// SPDX-License-Identifier: MIT
// The four commands end to end over a scripted provider: what the list
// view and the report pane show after List presses, the failure box, and
// the watch with its message box per change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QAbstractItemView>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "nla/nla_context.h"
#include "nla/watch.h"
#include "platform/dialogs/testing.h"
#include "platform/kernel/test_hooks.h"
#include "res/resource.h"
#include "tests/app/app_test_support.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/recording_presenter.h"
#include "tests/support/scripted_provider.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using sockets::NetworkResult;
using test::Bytes;
using test::Chain;
using test::ConnectivityBlob;
using test::InterfaceBlob;
using Rows = std::vector<std::vector<QString>>;

// Drives the main dialog over scripted network results and checks its rows, its report pane and
// its message boxes. The steps of a test run in a callback while DoModal is active, and much of
// what they see is copied into locals and compared after the dialog has closed. The fixture
// installs a scripted provider and a recording presenter and takes both away at the end. Tests of
// the watch wait for a pending request or an open box before the next step, because the watch runs
// on its own thread.
NetworkResult Network(std::optional<std::u16string> name, std::vector<Bytes> blobs) {
  NetworkResult result;
  result.name = std::move(name);
  result.comment = u"eth0";
  if (!blobs.empty()) result.blob = Chain(blobs);
  return result;
}

// Report lines as the pane shows them.
const QString kManagedOnline =
    "Connectivity Type = Managed Network \nInternet Connection = true \nICS State = 0 \n"
    "NLA Header Type = Connectivity \nSpeed = 0 \nType = 0 \n";
// What InterfaceBlob(6, 1000, "eth0") yields: type 6, speed 1000 and the adapter name. The space
// before each line break is part of the expected text.
const QString kEthernet =
    "Internet Connection = false \nICS State = 0 \nInterface Adapter Name = eth0 \n"
    "NLA Header Type = Interface \nSpeed = 1000 \nType = 6 \n";

class CommandsTest : public MainDialogTest {
 protected:
  CommandsTest() : provider_(std::make_shared<ScriptedProvider>()) {
    sockets::InstallProvider(provider_);
    dialogs::SetMessageBoxPresenter(&presenter_);
  }
  // Runs before the members are destroyed, so the presenter's address is withdrawn while the
  // presenter still exists. Clearing the injected failures keeps an unused one from reaching the
  // next test.
  ~CommandsTest() override {
    dialogs::SetMessageBoxPresenter(nullptr);
    sockets::InstallProvider(nullptr);
    kernel::ClearInjectedFailures();
  }

  // Runs the dialog; `body` drives it and the dialog is closed after it.
  void Run(const std::function<void(QDialog*)>& body) {
    // This only arranges the call; the lambda runs once DoModal below has opened the window. Run
    // does not return before DoModal does, so capturing by reference holds.
    WhenDialogOpens([&](QDialog* window) {
      // StopWatch, ListRows, Pane and List find their controls through this pointer, so they work
      // only while the dialog is open.
      window_ = window;
      body(window);
      // A body may leave the watch running; ending it before Escape closes the dialog with no
      // lookup or change request left open.
      StopWatch();
      PressKey(window, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg_.DoModal(), IDCANCEL);
  }

  void StopWatch() {
    // Tests that never start the watch leave here, so no Stop press is added to them.
    if (!IsNlaWatchRunning(g_pNlaContext)) return;
    Click(Control(window_, IDC_STOP));
    while (presenter_.AnswerOldest(IDOK)) {
    }
    // A box can still open after the loop above has run dry, and the watch cannot finish while one
    // waits for an answer, so each poll answers again.
    ASSERT_TRUE(WaitFor([&] {
      while (presenter_.AnswerOldest(IDOK)) {
      }
      return provider_->PendingChangeRequests() == 0 && provider_->OpenLookups() == 0;
    }));
  }

  // Reads the model, not the screen, so rows scrolled out of sight are included. The three columns
  // are the name, the internet state and the type.
  Rows ListRows() const {
    auto* view = qobject_cast<QAbstractItemView*>(Control(window_, IDC_NETWORK_LIST));
    Rows rows;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
      std::vector<QString> cells;
      for (int c = 0; c < 3; ++c) cells.push_back(view->model()->index(r, c).data().toString());
      rows.push_back(cells);
    }
    return rows;
  }
  QString Pane() const {
    return qobject_cast<QPlainTextEdit*>(Control(window_, IDC_DETAILS))->toPlainText();
  }
  // The List button carries IDOK, so this lists and does not close the dialog.
  void List() { Click(Control(window_, IDOK)); }

  std::shared_ptr<ScriptedProvider> provider_;
  RecordingPresenter presenter_;
  QDialog* window_ = nullptr;
};

// The second press brings three networks after five, so a row left over from the first would show.
TEST_F(CommandsTest, EachListPressReplacesTheRowsAndTheReport) {
  std::vector<NetworkResult> five;
  for (int i = 0; i < 5; ++i) {
    // The names run from net0 to net4; adding to the character '0' works for a single digit only.
    // ConnectivityBlob(1, 2) is a managed network with internet access.
    five.push_back(Network(u"net" + std::u16string(1, u'0' + i), {ConnectivityBlob(1, 2)}));
  }
  Rows afterFive;
  Rows afterTwo;
  QString paneAfterTwo;
  Run([&](QDialog* window) {
    provider_->SetResults(five);
    PressKey(window, Qt::Key_Return);  // Enter lists, and the dialog stays open
    EXPECT_TRUE(window->isVisible());
    afterFive = ListRows();
    provider_->SetResults({
        Network(u"both", {InterfaceBlob(6, 1000, "eth0"), ConnectivityBlob(1, 2)}),
        Network(std::nullopt, {InterfaceBlob(6, 1000, "eth0")}),
        Network(u"bare", {}),
    });
    List();
    afterTwo = ListRows();
    paneAfterTwo = Pane();
  });
  ASSERT_EQ(afterFive.size(), 5u);
  EXPECT_EQ(afterFive[4], (std::vector<QString>{"net4", "Internet is available", "0"}));
  // Two records: the row shows the last one's cells; no name: an empty
  // first cell; no record: the name alone.
  EXPECT_EQ(afterTwo, (Rows{{"both", "Internet is available", "0"},
                            {"", "Internet is not available", "6"},
                            {"bare", "", ""}}));
  // The pane joins the records of all networks in order: interface and connectivity from "both",
  // interface from the unnamed one, and nothing from "bare".
  EXPECT_EQ(paneAfterTwo, kEthernet + kManagedOnline + kEthernet);
  EXPECT_TRUE(presenter_.requests().empty());
}

// Control characters in the provider's texts are shown escaped, by the
// rule tarnwick-cli follows, in the rows and the report, and a backslash
// once, as it is (a\b reads a\b); a CR LF inside a text starts no line,
// and a copy from the pane is what it shows.
TEST_F(CommandsTest, ControlCharactersInNamesAreShownEscapedAndCopiedAsShown) {
  Rows rows;
  QString pane;
  QString copied;
  Run([&](QDialog* window) {
    provider_->SetResults({Network(u"a\x1b[31mb\\\u009b\u00e9",
                                   {InterfaceBlob(6, 1000, "a\\b\x1b" "0\r\nSpeed = 9 \x7f")})});
    List();
    rows = ListRows();
    pane = Pane();
    auto* edit = qobject_cast<QPlainTextEdit*>(Control(window, IDC_DETAILS));
    edit->setFocus(Qt::TabFocusReason);
    QApplication::clipboard()->clear();
    PressKey(window, Qt::Key_A, Qt::ControlModifier);
    PressKey(window, Qt::Key_C, Qt::ControlModifier);
    copied = QApplication::clipboard()->text();
  });
  EXPECT_EQ(rows, (Rows{{"a\\e[31mb\\\\u009b\u00e9", "Internet is not available", "6"}}));
  EXPECT_EQ(pane, "Internet Connection = false \nICS State = 0 \n"
                  "Interface Adapter Name = a\\b\\e0\\x0d\\x0aSpeed = 9 \\x7f \n"
                  "NLA Header Type = Interface \nSpeed = 1000 \nType = 6 \n");
  EXPECT_EQ(copied, pane);
}

TEST_F(CommandsTest, AListAfterScrollingShowsTheFirstRowAndLineWithNothingSelected) {
  std::vector<NetworkResult> many;
  for (int i = 0; i < 300; ++i) {
    std::u16string name = u"net" + QString::number(i).toStdU16String();
    many.push_back(Network(name, {InterfaceBlob(6, 1000, "eth0")}));
  }
  int scrolledRow = -1;
  int topRow = -1;
  int paneScroll = -1;
  bool selected = true;
  Run([&](QDialog* window) {
    provider_->SetResults(many);
    List();
    auto* view = qobject_cast<QAbstractItemView*>(Control(window, IDC_NETWORK_LIST));
    auto* pane = qobject_cast<QPlainTextEdit*>(Control(window, IDC_DETAILS));
    // Scrolled to the bottom with the last row selected, and the report too.
    Click(view->viewport());
    PressKey(window, Qt::Key_End);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    // Scrolling may finish after the key press, so this waits until the row at the top left corner
    // is no longer row 0.
    WaitFor([&] { return view->indexAt(QPoint(2, 2)).row() > 0; });
    scrolledRow = view->indexAt(QPoint(2, 2)).row();
    List();
    // Lets queued layout and scroll events run before the positions are read.
    QCoreApplication::processEvents();
    topRow = view->indexAt(QPoint(2, 2)).row();
    // Qt keeps the current item apart from the selection, so both have to be clear.
    selected = view->selectionModel()->hasSelection() || view->currentIndex().isValid();
    paneScroll = pane->verticalScrollBar()->value();
  });
  // Shows that the view had really scrolled; without that, a top row of 0 after the second press
  // would prove nothing.
  EXPECT_GT(scrolledRow, 200);
  EXPECT_EQ(topRow, 0);
  EXPECT_FALSE(selected);
  EXPECT_EQ(paneScroll, 0);
}

TEST_F(CommandsTest, AnEmptyResultEmptiesTheViewAndThePaneWithoutABox) {
  Rows rows;
  // Starts non-empty, so the check below passes only if the body has read the pane.
  QString pane = "unset";
  Run([&](QDialog*) {
    provider_->SetResults({Network(u"one", {ConnectivityBlob(1, 2)})});
    List();
    provider_->SetResults({});
    List();
    rows = ListRows();
    pane = Pane();
  });
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(pane.isEmpty());
  EXPECT_TRUE(presenter_.requests().empty());
}

TEST_F(CommandsTest, AFailedStartOrLookupShowsTheBoxAndKeepsWhatWasShown) {
  struct Failure {
    const char* name;
    std::function<void(ScriptedProvider&)> inject;
  };
  // Three points at which a List press can fail: starting the library, creating the event, and
  // beginning the lookup.
  const Failure failures[] = {
      {"socket library", [](ScriptedProvider&) { kernel::FailNextCalls("WSAStartup", WSASYSNOTREADY); }},
      {"start-up event", [](ScriptedProvider&) { kernel::FailNextCalls("WSACreateEvent", WSA_NOT_ENOUGH_MEMORY); }},
      {"lookup", [](ScriptedProvider& p) { p.FailCall(ScriptedProvider::Call::Begin, 1, WSANO_RECOVERY); }},
  };
  // Problems are collected under the failure's name instead of ending the test, so one bad case
  // does not hide the others.
  std::vector<std::string> problems;
  Run([&](QDialog* window) {
    provider_->SetResults({Network(u"kept", {ConnectivityBlob(1, 2)})});
    List();
    for (const Failure& failure : failures) {
      // The presenter keeps earlier requests, so a new box shows as a count one higher than
      // before.
      size_t before = presenter_.requests().size();
      failure.inject(*provider_);
      List();
      std::vector<dialogs::MessageBoxRequest> requests = presenter_.requests();
      if (requests.size() != before + 1) {
        problems.push_back(std::string(failure.name) + ": no box");
        continue;
      }
      const dialogs::MessageBoxRequest& box = requests.back();
      // This box must come from the dialog's own thread, unlike the watch's boxes, which come from
      // another.
      if (box.text != u"There is no logical network available on this system" ||
          box.owner != HwndOf(window) || box.caption != AfxGetAppName() || box.type != MB_OK ||
          box.fromOtherThread) {
        problems.push_back(std::string(failure.name) + ": wrong box");
      }
      if (ListRows() != Rows{{"kept", "Internet is available", "0"}} || Pane() != kManagedOnline) {
        problems.push_back(std::string(failure.name) + ": view or pane changed");
      }
      // The dialog's entries must be gone even though the old row and report stay on screen.
      if (!dlg_.m_networks.empty()) problems.push_back(std::string(failure.name) + ": entries left");
    }
    // A later press that succeeds replaces them.
    provider_->SetResults({Network(u"new", {InterfaceBlob(6, 1000, "eth0")})});
    List();
    if (ListRows() != Rows{{"new", "Internet is not available", "6"}} || Pane() != kEthernet) {
      problems.push_back("the next press did not replace them");
    }
  });
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(CommandsTest, TheWatchAnnouncesEachChangeOnceAndTheNextOnlyAfterTheBoxIsDismissed) {
  HWND dialog = nullptr;
  Run([&](QDialog* window) {
    // Read while the dialog is open, for comparing with the boxes' owner after it has closed.
    dialog = dlg_.m_hWnd;
    List();
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    ASSERT_TRUE(WaitFor([&] { return provider_->PendingChangeRequests() == 1; }));
    // FireChange gives the number of waiting requests it reached, so the request has to be pending
    // first.
    EXPECT_EQ(provider_->FireChange(), 1);
    ASSERT_TRUE(WaitFor([&] { return presenter_.openCount() == 1; }));
    // While the box is open no request is registered: a change is not seen.
    EXPECT_EQ(provider_->FireChange(), 0);
    List();  // the dialog works meanwhile
    EXPECT_EQ(presenter_.openCount(), 1);
    EXPECT_TRUE(presenter_.AnswerOldest(IDOK));
    // The next request appears only after the box is answered, which ends the cycle the change
    // began.
    ASSERT_TRUE(WaitFor([&] { return provider_->PendingChangeRequests() == 1; }));
    EXPECT_EQ(provider_->FireChange(), 1);
    ASSERT_TRUE(WaitFor([&] { return presenter_.openCount() == 1; }));
    EXPECT_TRUE(presenter_.AnswerOldest(IDOK));
  });
  std::vector<dialogs::MessageBoxRequest> requests = presenter_.requests();
  // Three changes were fired but only two were seen: the one fired while the box was open adds no
  // box.
  ASSERT_EQ(requests.size(), 2u);
  for (const dialogs::MessageBoxRequest& box : requests) {
    EXPECT_EQ(box.text, u"APC Receiver : Got an APC callback");
    EXPECT_EQ(box.type, MB_OK);
    EXPECT_TRUE(box.fromOtherThread);
    EXPECT_EQ(box.owner, dialog);  // owned by the dialog, which stays usable
    EXPECT_NE(box.owner, nullptr);
  }
  // The callback is still set after the watch has stopped.
  EXPECT_EQ(g_pfnChangeCallback.load(), &ShowApcMessage);
}

TEST_F(CommandsTest, StopWhileTheBoxIsOpenEndsTheWatchOnceTheBoxIsClosed) {
  // Starts true, so the test fails unless the body reads the real state.
  bool runningAfter = true;
  Run([&](QDialog* window) {
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    ASSERT_TRUE(WaitFor([&] { return provider_->PendingChangeRequests() == 1; }));
    provider_->FireChange();
    ASSERT_TRUE(WaitFor([&] { return presenter_.openCount() == 1; }));
    // The watch is held by its open box, so Stop takes effect once the box is answered.
    Click(Control(window, IDC_STOP));
    EXPECT_TRUE(presenter_.AnswerOldest(IDOK));
    ASSERT_TRUE(WaitFor([&] { return provider_->OpenLookups() == 0; }));
    EXPECT_EQ(provider_->PendingChangeRequests(), 0);
    EXPECT_EQ(provider_->FireChange(), 0);
    runningAfter = IsNlaWatchRunning(g_pNlaContext);
  });
  EXPECT_FALSE(runningAfter);
  EXPECT_EQ(presenter_.requests().size(), 1u);
}

// Closing the dialog neither stops the watch nor answers its open box: the
// box leaves the screen, and the watch, still inside it, writes nothing and
// begins no cycle after the dialog has gone (the program would end now).
TEST_F(CommandsTest, ClosingTheDialogWhileTheBoxIsOpenLeavesTheWatchInItWithNothingAfter) {
  std::vector<std::u16string> debug;
  std::mutex debugMutex;
  WhenDialogOpens([&](QDialog* window) {
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    ASSERT_TRUE(WaitFor([&] { return provider_->PendingChangeRequests() == 1; }));
    provider_->FireChange();
    ASSERT_TRUE(WaitFor([&] { return presenter_.openCount() == 1; }));
    provider_->ResetCallCounts();
    kernel::SetDebugSink([&](std::u16string_view record) {
      std::lock_guard lock(debugMutex);
      debug.emplace_back(record);
    });
    PressKey(window, Qt::Key_Escape);
  });
  EXPECT_EQ(dlg_.DoModal(), IDCANCEL);
  EXPECT_FALSE(g_pNlaContext->bStop.load()) << "closing stopped the watch";
  // An answered box would have left the list at once.
  EXPECT_EQ(dialogs::PendingThreadMessageBoxes(), 1);
  EXPECT_EQ(g_pNlaContext->nWatchThreads.load(), 1);
  {
    std::lock_guard lock(debugMutex);
    EXPECT_TRUE(debug.empty()) << "the watch wrote after the dialog had gone";
  }
  EXPECT_EQ(provider_->CallCount(ScriptedProvider::Call::Begin), 0);
  EXPECT_EQ(presenter_.requests().size(), 1u);
  // The test, unlike the program, goes on: it lets the watch end.
  StopNlaWatch(g_pNlaContext);
  dialogs::ReleaseAbandonedMessageBoxes();
  ASSERT_TRUE(WaitFor([&] { return g_pNlaContext->nWatchThreads.load() == 0; }));
  kernel::SetDebugSink(nullptr);
  EXPECT_EQ(provider_->OpenLookups(), 0);
}

// A Check pressed while a failed watch still ends its lookup is not lost:
// the watch it starts registers once the failed one has gone.
TEST_F(CommandsTest, ACheckPressedWhileAFailedWatchEndsStartsTheNextWatch) {
  std::atomic<bool> armed{false};
  std::atomic<bool> ending{false};
  std::atomic<bool> pressed{false};
  provider_->SetCallHook([&](ScriptedProvider::Call call) {
    if (call != ScriptedProvider::Call::End || !armed.exchange(false)) return;
    ending = true;
    // The failed watch stays in its last step until the press has come.
    for (int i = 0; i < 2000 && !pressed; ++i) std::this_thread::sleep_for(5ms);
  });
  Run([&](QDialog* window) {
    provider_->FailCall(ScriptedProvider::Call::RequestChange, 1, WSANO_RECOVERY);
    armed = true;
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    ASSERT_TRUE(WaitFor([&] { return ending.load(); }));
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    pressed = true;
    ASSERT_TRUE(WaitFor([&] { return provider_->PendingChangeRequests() == 1; }))
        << "the second press started no watch";
    EXPECT_EQ(provider_->FireChange(), 1);
    ASSERT_TRUE(WaitFor([&] { return presenter_.openCount() == 1; }));
    presenter_.AnswerOldest(IDOK);
  });
  provider_->SetCallHook(nullptr);
  EXPECT_EQ(presenter_.requests().size(), 1u);
}

TEST_F(CommandsTest, StopBeforeAnyCheckHasNoLastingEffect) {
  bool stopSet = false;
  bool startupSignalled = false;
  Run([&](QDialog* window) {
    List();  // makes a start-up event
    // With no watch to end, Stop still sets the stop flag and signals the event that the List
    // press made.
    Click(Control(window, IDC_STOP));
    stopSet = g_pNlaContext->bStop.load();
    // A timeout of zero asks whether the event is signalled without waiting.
    startupSignalled = WaitForSingleObject(g_pNlaContext->hStartupEvent.load(), 0) == WAIT_OBJECT_0;
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    // The watch starts and later reports a change, so neither the flag nor the signalled event of
    // the early Stop ends it.
    ASSERT_TRUE(WaitFor([&] { return provider_->PendingChangeRequests() == 1; }));
    provider_->FireChange();
    ASSERT_TRUE(WaitFor([&] { return presenter_.openCount() == 1; }));
    presenter_.AnswerOldest(IDOK);
  });
  EXPECT_TRUE(stopSet);
  EXPECT_TRUE(startupSignalled);
  EXPECT_EQ(presenter_.requests().size(), 1u);
}

TEST_F(CommandsTest, CheckWithoutListStartsTheSocketLibraryAndASecondCheckNoSecondWatch) {
  int startupsBefore = 0;
  Run([&](QDialog* window) {
    // The context is global and outlives a single test, so an earlier one may have left this set.
    g_pNlaContext->bStarted = false;  // as if no List press had come first
    startupsBefore = sockets::StartupCount();
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    ASSERT_TRUE(WaitFor([&] { return provider_->PendingChangeRequests() == 1; }));
    EXPECT_TRUE(g_pNlaContext->bStarted.load());
    EXPECT_EQ(sockets::StartupCount(), startupsBefore + 1);
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    Click(Control(window, IDC_CHECK_FOR_NETWORK));
    // A second watch would have a request of its own, and the change would then reach two instead
    // of one.
    EXPECT_EQ(provider_->FireChange(), 1);
    ASSERT_TRUE(WaitFor([&] { return presenter_.openCount() == 1; }));
    // One thread, one box per change.
    EXPECT_EQ(provider_->PendingChangeRequests(), 0);
    presenter_.AnswerOldest(IDOK);
  });
  EXPECT_EQ(presenter_.requests().size(), 1u);
}

TEST_F(CommandsTest, ClosingReleasesEveryEntryAndItsRecords) {
  std::vector<NetworkResult> results;
  for (int i = 0; i < 20; ++i) {
    results.push_back(Network(u"net", {InterfaceBlob(6, 1000, "eth0"), InterfaceBlob(71, 54000, "wlan0"),
                                       ConnectivityBlob(2, 1)}));
  }
  size_t records = 0;
  {
    // A dialog local to this block, so that its destructor runs within the test.
    TestableDlg dlg;
    theApp.m_pMainWnd = &dlg;
    WhenDialogOpens([&](QDialog* window) {
      provider_->SetResults(results);
      // The List helper is of no use here, because it goes through window_, which only Run sets.
      Click(Control(window, IDOK));
      // Counted before Cancel, while the dialog still holds its entries: 20 networks with 3
      // records each make 60.
      for (const NetworkInfo& entry : dlg.m_networks) records += entry.blobs.size();
      Click(Control(window, IDCANCEL));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }  // the destructor releases 20 entries with 60 records; the sanitizers check each goes once
  EXPECT_EQ(records, 60u);
}

}  // namespace
}  // namespace tarnwick::testing
