// SPDX-License-Identifier: MIT
// The dialog with connectivity checks on, against the connectivity lab:
// "Internet Status" follows each network's check, and a check's new state
// under a watch shows the box.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <algorithm>
#include <thread>
#include <unistd.h>

#include "nla/nla_context.h"
#include "nla/watch.h"
#include "platform/dialogs/row_tips.h"
#include "platform/dialogs/testing.h"
#include "platform/netlink/provider/default_provider.h"
#include "platform/netlink/provider/netlink_provider.h"
#include "res/resource.h"
#include "tests/app/app_test_support.h"
#include "tests/connectivity/check_lab.h"
#include "tests/support/netns.h"
#include "tests/support/recording_presenter.h"

namespace tarnwick::testing {
namespace {

QString ToolTipOf(QDialog* window, const QString& network) {
  auto* view = qobject_cast<QAbstractItemView*>(Control(window, IDC_NETWORK_LIST));
  const QModelIndexList found =
      view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, network);
  return found.size() == 1 ? found[0].data(Qt::ToolTipRole).toString() : QString();
}

// Runs the dialog over a netlink provider inside a network namespace and compares the second
// column of its list with the status expected for a network. The whole script sits in the callback
// given to WhenDialogOpens, set before DoModal blocks. Its order matters: list, install the
// presenter, start the watch, wait for its request, stop a server, answer the box, stop the watch,
// then list again to read the changed status.
QString StatusOf(QDialog* window, const QString& network) {
  auto* view = qobject_cast<QAbstractItemView*>(Control(window, IDC_NETWORK_LIST));
  // With its default arguments match() looks for a prefix and stops at the first hit. No hit gives
  // an empty string, which equals neither status text.
  const QModelIndexList found =
      view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, network);
  return found.size() == 1 ? found[0].siblingAtColumn(1).data().toString() : QString();
}

TEST(ConnectivityDialogTest, InternetStatusFollowsTheCheckAndANewStateShowsTheBox) {
  RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok"}, {"portal"}}));
    netlink::NetlinkProviderOptions options;
    options.connectivity.uri = std::string("http://") + kCheckHost + "/check";
    options.connectivity.response = "TARNWICK OK";
    options.connectivity.interval = std::chrono::seconds(1);
    options.connectivity.timeout = std::chrono::seconds(3);
    auto provider = std::make_shared<netlink::NetlinkProvider>(options);
    sockets::InstallProvider(provider);

    OffscreenMainDialog harness("app_connectivity_tests");
    dialogs::SetRowToolTips(netlink::PortalToolTip);
    RunMainDialog(harness.dlg, [&](QDialog* window) {
      // The first List does not wait for the checks (the next test shows
      // it); their first results are there once both networks are checked.
      ASSERT_TRUE(WaitFor([&] {
        Click(Control(window, IDOK));
        const auto states = provider->Reachability();
        return std::count_if(states.begin(), states.end(), [](const auto& state) {
                 return state.second.state != connectivity::Reachability::kUnknown;
               }) == 2;
      }, 30000));
      EXPECT_EQ(StatusOf(window, "10.1.0.0/24"), QStringLiteral("Internet is available"));
      // A route to the internet, but a portal answers: its row says where
      // to sign in.
      EXPECT_EQ(StatusOf(window, "10.2.0.0/24"), QStringLiteral("Internet is not available"));
      EXPECT_EQ(ToolTipOf(window, "10.2.0.0/24"),
                QStringLiteral("Captive portal: http://portal.tarnwick.test/login?from=check"));
      EXPECT_EQ(ToolTipOf(window, "10.1.0.0/24"), QString());

      RecordingPresenter presenter;
      dialogs::SetMessageBoxPresenter(&presenter);
      Click(Control(window, IDC_CHECK_FOR_NETWORK));
      ASSERT_TRUE(WaitFor([&] { return provider->ChangeStats().pending == 1; }, 10000));
      lab.StopServer(1);
      EXPECT_TRUE(WaitFor([&] { return presenter.openCount() == 1; }, 30000));
      EXPECT_TRUE(presenter.AnswerOldest(IDOK));
      Click(Control(window, IDC_STOP));
      WaitFor([] { return !IsNlaWatchRunning(g_pNlaContext); }, 10000);
      while (presenter.AnswerOldest(IDOK)) {
      }
      dialogs::SetMessageBoxPresenter(nullptr);
      Click(Control(window, IDOK));
      EXPECT_EQ(StatusOf(window, "10.1.0.0/24"), QStringLiteral("Internet is not available"));
    });
    dialogs::SetRowToolTips(nullptr);
    sockets::InstallProvider(nullptr);
  });
}

// With a server that never answers and a long timeout, neither the
// provider's preparation, nor a List, nor a watch waiting for the first
// results holds the dialog: it lists, and it closes at once, while no
// check has ended yet.
TEST(ConnectivityDialogTest, TheDialogNeverWaitsForAFirstResult) {
  RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"silent"}}));
    netlink::NetlinkProviderOptions options;
    options.connectivity.uri = std::string("http://") + kCheckHost + "/check";
    options.connectivity.timeout = std::chrono::seconds(300);
    auto provider = std::make_shared<netlink::NetlinkProvider>(options);
    sockets::InstallProvider(provider);

    OffscreenMainDialog harness("app_connectivity_tests");
    RunMainDialog(harness.dlg, [&](QDialog* window) {
      // Prepared as the program prepares it, the provider starts the
      // checks and waits for none of them.
      std::thread prepare([&] { provider->Prepare(); });
      prepare.join();
      Click(Control(window, IDOK));
      EXPECT_EQ(StatusOf(window, "10.1.0.0/24"), QStringLiteral("Internet is not available"));
      // The watch's first lookup waits for the check, on its own thread.
      Click(Control(window, IDC_CHECK_FOR_NETWORK));
      Click(Control(window, IDOK));
    });
    EXPECT_EQ(connectivity::ReachabilityName(provider->Reachability()["10.1.0.0/24"].state), "unknown");
    // The watch thread still waits in its lookup; the process ends under it.
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  });
}

}  // namespace
}  // namespace tarnwick::testing
