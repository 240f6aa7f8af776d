// SPDX-License-Identifier: MIT
// The dialog with connectivity checks on, against the connectivity lab:
// "Internet Status" follows each network's check, and a check's new state
// under a watch shows the box.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>

#include "nla/nla_context.h"
#include "nla/watch.h"
#include "platform/dialogs/testing.h"
#include "platform/netlink/netlink_provider.h"
#include "res/resource.h"
#include "tests/app/app_test_support.h"
#include "tests/connectivity/check_lab.h"
#include "tests/support/netns.h"
#include "tests/support/recording_presenter.h"

namespace tarnwick::testing {
namespace {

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

    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "app_connectivity_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    MainDialogTest::RegisterControls();
    TestableDlg dlg;
    theApp.m_pMainWnd = &dlg;
    ModalWatchdog watchdog(60000);
    WhenDialogOpens([&](QDialog* window) {
      Click(Control(window, IDOK));
      EXPECT_EQ(StatusOf(window, "10.1.0.0/24"), QStringLiteral("Internet is available"));
      // A route to the internet, but a portal answers.
      EXPECT_EQ(StatusOf(window, "10.2.0.0/24"), QStringLiteral("Internet is not available"));

      RecordingPresenter presenter;
      dialogs::SetMessageBoxPresenter(&presenter);
      Click(Control(window, IDC_CHECK_FOR_NETWORK));
      // A pending request shows that the watch has registered with the provider; a server stopped
      // before that could change the state unnoticed.
      ASSERT_TRUE(WaitFor([&] { return provider->ChangeStats().pending == 1; }, 10000));
      lab.StopServer(1);
      EXPECT_TRUE(WaitFor([&] { return presenter.openCount() == 1; }, 30000));
      EXPECT_TRUE(presenter.AnswerOldest(IDOK));
      Click(Control(window, IDC_STOP));
      WaitFor([] { return !IsNlaWatchRunning(g_pNlaContext); }, 10000);
      while (presenter.AnswerOldest(IDOK)) {
      }
      // The presenter is a local of this callback, so its pointer is withdrawn before it goes out
      // of scope.
      dialogs::SetMessageBoxPresenter(nullptr);
      Click(Control(window, IDOK));
      EXPECT_EQ(StatusOf(window, "10.1.0.0/24"), QStringLiteral("Internet is not available"));
      PressKey(window, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    sockets::InstallProvider(nullptr);
  });
}

}  // namespace
}  // namespace tarnwick::testing
