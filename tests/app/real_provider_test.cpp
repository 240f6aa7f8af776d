// SPDX-License-Identifier: MIT
// The dialog over the kernel's networks, in a network namespace of the
// test's own: List shows what `tarnwick-cli list --json` prints, also when
// pressed while the provider's first build runs on another thread, and with
// a watch running a link going down shows exactly one box. The QApplication
// is made in the namespace's child process only.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QAbstractItemView>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "nla/nla_context.h"
#include "nla/watch.h"
#include "platform/netlink/provider/netlink_provider.h"
#include "platform/dialogs/testing.h"
#include "res/resource.h"
#include "tests/app/app_test_support.h"
#include "tests/support/netns.h"
#include "tests/support/recording_presenter.h"

namespace tarnwick::testing {
namespace {

// Two veth pairs: an IPv4 subnet with a default route on va, an IPv6 one
// on wa, and their peers without addresses.
::testing::AssertionResult MakeNetworks() {
  return Sh({"ip link set lo up", "ip link add va type veth peer name vb",
             "ip addr add 10.20.0.1/24 dev va", "ip link set va up", "ip link set vb up",
             "ip route add default via 10.20.0.254 dev va",
             "ip link add wa type veth peer name wb", "ip -6 addr add 2001:db8:5::1/64 dev wa nodad",
             "ip link set wa up", "ip link set wb up"});
}

// How long a wait for the kernel may take: what it does from its work
// queues under the rtnl lock, which every namespace on the machine shares
// (duplicate address detection, a link's carrier, the events of a change),
// has taken tens of seconds on a loaded machine. Each wait is for a
// condition, so a long limit costs nothing when things go well.
constexpr int kKernelMs = static_cast<int>(kStepLimit.count());

// Runs `body` in the namespace with an application and the dialog open,
// with room for several waits for the kernel.
void WithDialog(const std::function<void(TestableDlg&, QDialog*)>& body) {
  RunInNetworkNamespace(
      [&] {
        ASSERT_TRUE(MakeNetworks());
        OffscreenMainDialog harness("app_real_provider_tests");
        RunMainDialog(
            harness.dlg, [&](QDialog* window) { body(harness.dlg, window); }, 4 * kKernelMs);
      },
      4 * kKernelMs / 1000 + 30);
}

// Lines of a command's output.
int Lines(const std::string& command) {
  std::string output;
  Shell(command, &output);
  return static_cast<int>(std::count(output.begin(), output.end(), '\n'));
}

QString Normalised(std::string text) {
  QString result = QString::fromStdString(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

// The dialog shows what `tarnwick-cli list --json` lists: the rows and the
// report.
void ExpectTheCommandLineToolsListing(QDialog* window) {
  std::string output;
  ASSERT_EQ(Shell(TARNWICK_CLI " list --json", &output), 0) << output;
  nlohmann::json listing = nlohmann::json::parse(output);
  auto* view = qobject_cast<QAbstractItemView*>(Control(window, IDC_NETWORK_LIST));
  const auto& networks = listing.at("networks");
  ASSERT_EQ(view->model()->rowCount(), static_cast<int>(networks.size()));
  ASSERT_EQ(networks.size(), 4u);
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const auto& network = networks[static_cast<std::size_t>(row)];
    auto cell = [&](int column) { return view->model()->index(row, column).data().toString(); };
    std::string name = network.at("name").is_null() ? "" : network.at("name").get<std::string>();
    EXPECT_EQ(cell(0).toStdString(), name);
    EXPECT_EQ(cell(1).toStdString(), network.at("status").get<std::string>());
    EXPECT_EQ(cell(2).toStdString(), network.at("type").get<std::string>());
  }
  QModelIndexList subnet = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole,
                                                QStringLiteral("10.20.0.0/24"));
  ASSERT_EQ(subnet.size(), 1);
  EXPECT_EQ(subnet[0].siblingAtColumn(1).data().toString(), QStringLiteral("Internet is available"));
  auto* pane = qobject_cast<QPlainTextEdit*>(Control(window, IDC_DETAILS));
  EXPECT_EQ(pane->toPlainText(), Normalised(listing.at("report").get<std::string>()));
}

TEST(RealProviderTest, ListShowsWhatTheCommandLineToolLists) {
  WithDialog([](TestableDlg&, QDialog* window) {
    Click(Control(window, IDOK));
    ExpectTheCommandLineToolsListing(window);
  });
}

// The program has the provider build its networks on a thread of its own
// while the window comes up. A List pressed while that first build is under
// way waits for it and shows its networks; nothing is read twice.
TEST(RealProviderTest, AListPressedDuringTheFirstBuildShowsItsNetworksFromThatBuild) {
  WithDialog([](TestableDlg&, QDialog* window) {
    // Nothing changes under the dumps: the links' IPv6 link-local
    // addresses have come.
    ASSERT_TRUE(WaitFor([] { return Lines("ip -6 -o addr show scope link -tentative") == 4; },
                        kKernelMs));
    std::mutex mutex;
    std::condition_variable changed;
    bool building = false, released = false;
    netlink::NetlinkProviderOptions options;
    // Every dump's socket: the first waits until the press is on its way.
    options.requestTransports = [&, dumps = netlink::RouteRequestTransports()](
                                    std::unique_ptr<netlink::NetlinkTransport>* transport) {
      std::unique_lock lock(mutex);
      building = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      return dumps(transport);
    };
    auto provider = std::make_shared<netlink::NetlinkProvider>(options);
    sockets::InstallProvider(provider);
    std::thread prepare([&] { provider->Prepare(); });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return building; });
      released = true;
    }
    changed.notify_all();
    // The build holds the model from its first dump to its end.
    Click(Control(window, IDOK));
    prepare.join();
    ExpectTheCommandLineToolsListing(window);
    EXPECT_EQ(provider->ModelStats().routeDumps, 1u);
    sockets::InstallProvider(nullptr);
  });
}

// The watch's cycle has registered its request with the provider, so that
// a change cannot fall before it.
bool WatchRegistered() {
  auto provider =
      std::dynamic_pointer_cast<netlink::NetlinkProvider>(sockets::CurrentProvider());
  return WaitFor([&] { return provider && provider->ChangeStats().pending == 1; }, kKernelMs);
}

// Waits until the links' IPv6 link-local addresses count (the kernel adds
// them from a work queue once the links have carrier, and they count once
// duplicate address detection is done; each would be a change of its own),
// lists, starts the watch, and makes `change`: exactly one box comes, and no
// second however long one waits. The boxes asked for, in *boxes.
void ExpectOneBoxFor(QDialog* window, const std::string& change,
                     std::vector<dialogs::MessageBoxRequest>* boxes) {
  ASSERT_TRUE(WaitFor([] { return Lines("ip -6 -o addr show scope link -tentative") == 5; },
                      kKernelMs));
  RecordingPresenter presenter;
  dialogs::SetMessageBoxPresenter(&presenter);
  Click(Control(window, IDOK));
  Click(Control(window, IDC_CHECK_FOR_NETWORK));
  ASSERT_TRUE(WaitFor([] { return IsNlaWatchRunning(g_pNlaContext); }, kKernelMs));
  ASSERT_TRUE(WatchRegistered());
  ASSERT_TRUE(Sh({change}));
  ASSERT_TRUE(WaitFor([&] { return presenter.openCount() == 1; }, kKernelMs));
  EXPECT_TRUE(presenter.AnswerOldest(IDOK));
  WaitFor([] { return false; }, 2000);
  EXPECT_EQ(presenter.requests().size(), 1u);
  Click(Control(window, IDC_STOP));
  ASSERT_TRUE(Sh({"ip link set vb down"}));  // wakes the stopped watch's cycle, if it waits
  WaitFor([] { return !IsNlaWatchRunning(g_pNlaContext); }, kKernelMs);
  while (presenter.AnswerOldest(IDOK)) {
  }
  dialogs::SetMessageBoxPresenter(nullptr);
  *boxes = presenter.requests();
}

TEST(RealProviderTest, ALinkGoingDownDuringAWatchShowsExactlyOneBox) {
  WithDialog([](TestableDlg&, QDialog* window) {
    // A link without a peer: the kernel reports it going down in one go. (A
    // veth's peer loses its carrier in an event of its own from a work
    // queue, which under load comes after the first box: a second change.)
    ASSERT_TRUE(Sh({"ip link add ifb0 type ifb", "ip addr add 10.30.0.1/24 dev ifb0",
                    "ip link set ifb0 up"}));
    std::vector<dialogs::MessageBoxRequest> boxes;
    ExpectOneBoxFor(window, "ip link set ifb0 down", &boxes);
    ASSERT_FALSE(boxes.empty());
    ASSERT_EQ(boxes.front().text, u"APC Receiver : Got an APC callback");
  });
}

// A DHCP lease on a network named by its IPv6 prefix renames it to the
// IPv4 subnet: one change, so one box, not a removal and an addition.
TEST(RealProviderTest, ARenameShowsExactlyOneBox) {
  WithDialog([](TestableDlg&, QDialog* window) {
    ASSERT_TRUE(Sh({"ip link add ifb0 type ifb", "ip -6 addr add 2001:db8:70::5/64 dev ifb0 nodad",
                    "ip link set ifb0 up"}));
    std::vector<dialogs::MessageBoxRequest> boxes;
    ExpectOneBoxFor(window, "ip addr add 10.70.0.5/24 dev ifb0 valid_lft 3600 preferred_lft 3600",
                    &boxes);
  });
}

}  // namespace
}  // namespace tarnwick::testing
