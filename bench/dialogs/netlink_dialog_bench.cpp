// SPDX-License-Identifier: MIT
// The dialog over the real netlink provider on a host of many interfaces,
// offscreen, in a network namespace of its own (populate.sh PAIRS: 2*PAIRS
// interfaces, with PAIRS 5000 some 55,000 routes):
//  - the first List press against the later ones, each run a fresh
//    process as the program starts: the provider prepared in the
//    background as `tarnwick` does it, pressed as soon as the window shows
//    and after a pause of PAUSE ms (a user's first click), and not prepared
//    (every model build on the first press's account);
//  - where the first press's time goes: the model's first build (the
//    dumps), its first networks (device facts and the networks' blobs), a
//    lookup and a press once those are built;
//  - the dialog's cost per change notification with a watch running and
//    every network listed: CPU per change of the whole process and of its
//    UI thread (the box), latency from the change to the box, with the
//    real message box and with a presenter that answers at once.
//   bench_dialog_netlink [PAIRS [RUNS [CHANGES [PAUSE [all|breakdown|first|changes]]]]]
// Times are wall clock for presses (what the user waits), CPU for changes
// (other builds run beside it: repeat a run before believing it). Qt's
// offscreen platform, unless QT_QPA_PLATFORM names another (xcb, with
// DISPLAY an X server's).
#include <dirent.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/dialogs/main_dialog_run.h"
#include "bench/netlink/bench_netns.h"
#include "nla/nla_context.h"
#include "nla/watch.h"
#include "platform/dialogs/testing.h"
#include "platform/netlink/device/ethtool_speeds.h"
#include "platform/netlink/model/rtnl_model.h"
#include "platform/netlink/provider/default_provider.h"
#include "platform/netlink/provider/netlink_provider.h"
#include "platform/netlink/wire/rtnl_dump.h"
#include "platform/netlink/wire/rtnl_parse.h"
#include "platform/sockets/provider.h"
#include "res/resource.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a command without forking this (large) process: CPU of its own.
bool Run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `body` in a child process (a fresh program start) and waits for it.
bool InChild(const std::function<int()>& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int status = body();
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

QWidget* Control(QDialog* window, int id) {
  return tarnwick::dialogs::WidgetOf(GetDlgItem(tarnwick::dialogs::WindowOfWidget(window), id));
}

void Click(QDialog* window, int id) {
  QWidget* button = Control(window, id);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    button->mapTo(window, button->rect().center()));
}

// One List press, from the click to the filled pane: wall ms.
double Press(QDialog* window) {
  auto* view = qobject_cast<QAbstractItemView*>(Control(window, IDC_NETWORK_LIST));
  const auto start = Clock::now();
  Click(window, IDOK);
  QCoreApplication::processEvents();
  const double ms = Ms(Clock::now() - start);
  if (view->model()->rowCount() == 0) {
    std::fprintf(stderr, "the press listed nothing\n");
    std::exit(1);
  }
  return ms;
}

// Makes the application and the dialog as the program does, runs `body`
// in its modal loop once the window shows, then closes it.
int WithDialog(bool prepare, const std::function<void(QDialog*, Clock::time_point)>& body) {
  const auto started = Clock::now();
  tarnwick::netlink::UseNetlinkProviderByDefault();
  if (prepare) tarnwick::netlink::PrepareDefaultProvider();
  // Offscreen unless the caller names a platform (xcb on an X server).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform's warnings (no raise(), ...) say nothing here.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg) {
      std::fprintf(stderr, "%s\n", qPrintable(text));
    }
  });
  int argc = 1;
  char name[] = "tarnwick";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  bench::RunMainDialog([&](QDialog* window) { body(window, started); });
  return 0;
}

// The first press and the later ones of one program start.
void FirstAndLater(const char* how, bool prepare, int pauseMs) {
  InChild([&] {
    return WithDialog(prepare, [&](QDialog* window, Clock::time_point started) {
      const double shown = Ms(Clock::now() - started);
      if (pauseMs > 0) QTest::qWait(pauseMs);
      const double first = Press(window);
      std::vector<double> later;
      for (int i = 0; i < 5; ++i) later.push_back(Press(window));
      const double median = Median(later);
      std::printf("  %-28s window shown after %6.1f ms; first press %7.1f ms, later %6.1f ms "
                  "(median of 5): %.2fx\n",
                  how, shown, first, median, first / median);
      std::printf("result first-list %s first %.3f later %.3f shown %.3f\n", how, first, median,
                  shown);
    });
  });
}

// The first build's parts, without a window.
void Breakdown() {
  // Each table's dump, every message parsed into a record, as the model
  // takes it; and the ethtool dump of every link's speed.
  InChild([] {
    using namespace tarnwick::netlink;
    const struct {
      const char* name;
      std::uint16_t type;
    } tables[] = {{"links", RTM_GETLINK},
                  {"addresses", RTM_GETADDR},
                  {"rules", RTM_GETRULE},
                  {"nexthops", RTM_GETNEXTHOP},
                  {"routes", RTM_GETROUTE}};
    std::printf("  dumps:");
    std::uint32_t sequence = 0;
    for (const auto& table : tables) {
      std::unique_ptr<NetlinkTransport> transport;
      if (RouteRequestTransports()(&transport) != 0) return 1;
      RtnlRecord record;
      std::size_t messages = 0;
      bool interrupted = false;
      const auto t0 = Clock::now();
      const double cpu0 = ThreadCpuMs();
      RunDumpToEnd(*transport, ++sequence, table.type, AF_UNSPEC,
                   [&](const nlmsghdr* message) {
                     ParseMessage(message, &record);
                     ++messages;
                   },
                   &interrupted);
      std::printf(" %s %zu in %.1f ms (%.1f ms CPU);", table.name, messages,
                  Ms(Clock::now() - t0), ThreadCpuMs() - cpu0);
    }
    EthtoolSpeeds ethtool;
    SpeedTable speeds;
    const auto t0 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    ethtool.Dump(&speeds);
    std::printf(" ethtool speeds %zu in %.1f ms (%.1f ms CPU)\n", speeds.size(),
                Ms(Clock::now() - t0), ThreadCpuMs() - cpu0);
    return 0;
  });
  InChild([] {
    tarnwick::netlink::RtnlModel model({});
    auto t0 = Clock::now();
    double cpu0 = ThreadCpuMs();
    if (model.CatchUp() != 0) return 1;
    const double dumps = Ms(Clock::now() - t0), dumpsCpu = ThreadCpuMs() - cpu0;
    t0 = Clock::now();
    cpu0 = ThreadCpuMs();
    std::shared_ptr<const tarnwick::netlink::NetworkList> networks;
    if (model.Networks(&networks) != 0) return 1;
    const double build = Ms(Clock::now() - t0), buildCpu = ThreadCpuMs() - cpu0;
    t0 = Clock::now();
    if (model.Networks(&networks) != 0) return 1;
    const double again = Ms(Clock::now() - t0);
    std::printf("  model: first catch-up (subscribe, dumps) %.1f ms (%.1f ms CPU); first networks "
                "(%zu, device facts, blobs) %.1f ms (%.1f ms CPU); networks again %.2f ms\n",
                dumps, dumpsCpu, networks->size(), build, buildCpu, again);
    std::printf("result breakdown dumps %.3f networks %.3f again %.3f\n", dumps, build, again);
    const tarnwick::netlink::RtnlModelStats stats = model.Stats();
    std::printf("  model: %llu dumps, %llu events\n",
                static_cast<unsigned long long>(stats.dumps),
                static_cast<unsigned long long>(stats.events));
    return 0;
  });
  // A press once the provider is built: what is left of the first press.
  InChild([] {
    return WithDialog(false, [](QDialog* window, Clock::time_point) {
      auto provider =
          std::dynamic_pointer_cast<tarnwick::netlink::NetlinkProvider>(tarnwick::sockets::CurrentProvider());
      const auto t0 = Clock::now();
      WSAQUERYSETW query{};
      query.dwSize = sizeof query;
      query.dwNameSpace = NS_ALL;
      std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
      provider->BeginLookup(query, LUP_RETURN_ALL, &lookup);
      const double lookupMs = Ms(Clock::now() - t0);
      lookup.reset();
      const double first = Press(window);
      const double second = Press(window);
      std::printf("  the provider's first lookup on the UI thread %.1f ms; then the first press "
                  "%.1f ms, the second %.1f ms\n",
                  lookupMs, first, second);
      std::printf("result breakdown lookup %.3f firstpress %.3f secondpress %.3f\n", lookupMs,
                  first, second);
    });
  });
}

// Nanoseconds each thread of this process has run so far, by thread id.
std::map<int, long long> ThreadCpuNs() {
  std::map<int, long long> threads;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return threads;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) threads[std::atoi(entry->d_name)] = ns;
  }
  closedir(dir);
  return threads;
}

// Answers every box at once, on the UI thread.
class AnsweringPresenter : public tarnwick::dialogs::MessageBoxPresenter {
 public:
  int ShowModal(const tarnwick::dialogs::MessageBoxRequest&) override { return IDOK; }
  void Show(const tarnwick::dialogs::MessageBoxRequest&, std::function<void(int)> reply) override {
    ++shown;
    reply(IDOK);
  }
  int shown = 0;
};

QMessageBox* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  }
  return nullptr;
}

// Per change notification, with a watch running over every network listed.
void PerChange(int changes, bool realBox) {
  InChild([&] {
    return WithDialog(true, [&](QDialog* window, Clock::time_point) {
      auto provider = std::dynamic_pointer_cast<tarnwick::netlink::NetlinkProvider>(
          tarnwick::sockets::CurrentProvider());
      Press(window);
      AnsweringPresenter presenter;
      if (!realBox) tarnwick::dialogs::SetMessageBoxPresenter(&presenter);
      Click(window, IDC_CHECK_FOR_NETWORK);
      auto registered = [&](std::uint64_t completions) {
        return QTest::qWaitFor(
            [&] {
              const auto stats = provider->ChangeStats();
              return stats.pending == 1 && stats.completions == completions;
            },
            10000);
      };
      if (!registered(0)) {
        std::fprintf(stderr, "the watch never registered\n");
        std::exit(1);
      }
      QTest::qWait(300);
      std::vector<double> latency;
      const std::map<int, long long> threads0 = ThreadCpuNs();
      int made = 0;
      for (int i = 0; i < changes; ++i) {
        const auto before = Clock::now();
        if (!Run({"ip", "addr", i % 2 == 0 ? "add" : "del", "10.97.0.1/24", "dev", "chg0"})) {
          std::fprintf(stderr, "change %d failed\n", i);
          continue;
        }
        ++made;
        if (realBox) {
          if (!QTest::qWaitFor([] { return OpenBox() != nullptr; }, 10000)) {
            std::fprintf(stderr, "no box for change %d\n", i);
            std::exit(1);
          }
          latency.push_back(Ms(Clock::now() - before));
          OpenBox()->button(QMessageBox::Ok)->click();
        } else {
          const int seen = presenter.shown;
          (void)QTest::qWaitFor([&] { return presenter.shown > seen; }, 10000);
          latency.push_back(Ms(Clock::now() - before));
        }
        if (!registered(static_cast<std::uint64_t>(made))) {
          std::fprintf(stderr, "the watch did not register again after change %d\n", i);
          std::exit(1);
        }
      }
      // Per thread: the UI thread (the box; the benchmark's own polling
      // too), the change monitor's (events, comparisons), the rest (the
      // watch thread: its cycle's lookup and registration).
      const int ui = static_cast<int>(getpid());
      const int monitor = provider->ChangeStats().threadId;
      double total = 0, uiCpu = 0, monitorCpu = 0;
      for (const auto& [tid, ns] : ThreadCpuNs()) {
        const auto before = threads0.find(tid);
        const double ms = (ns - (before == threads0.end() ? 0 : before->second)) / 1e6 / made;
        total += ms;
        if (tid == ui) uiCpu = ms;
        if (tid == monitor) monitorCpu = ms;
      }
      const double watchCpu = total - monitorCpu - uiCpu;
      const auto rows = qobject_cast<QAbstractItemView*>(Control(window, IDC_NETWORK_LIST))
                            ->model()
                            ->rowCount();
      const char* how = realBox ? "message box" : "answered at once";
      std::printf("  %-17s %d rows: CPU per change %.2f ms (UI thread %.2f, change monitor %.2f, "
                  "watch thread and others %.2f), latency median %.1f ms\n",
                  how, rows, total, uiCpu, monitorCpu, watchCpu, Median(latency));
      std::printf("result per-change %s cpu %.4f ui %.4f monitor %.4f watch %.4f latency %.3f\n",
                  realBox ? "box" : "presenter", total, uiCpu, monitorCpu, watchCpu,
                  Median(latency));
      StopNlaWatch(g_pNlaContext);
      tarnwick::dialogs::SetMessageBoxPresenter(nullptr);
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const int changes = argc > 3 ? std::atoi(argv[3]) : 40;
  const int pauseMs = argc > 4 ? std::atoi(argv[4]) : 1000;
  const std::string parts = argc > 5 ? argv[5] : "all";
  if (!bench::EnterPopulatedNamespace(pairs)) return 1;
  // A link of its own for the changes (no peer whose carrier follows).
  if (std::system("ip link add name chg0 type ifb && ip link set chg0 up && "
                  "ip addr add 10.98.0.1/24 dev chg0") != 0) {
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // IPv6 settles first
  std::printf("== %d interfaces\n", 2 * pairs + 2);
  const auto part = [&](const char* name) { return parts == "all" || parts == name; };
  if (part("breakdown")) Breakdown();
  for (int run = 0; part("first") && run < runs; ++run) {
    FirstAndLater("not prepared", false, 0);
    FirstAndLater("prepared, pressed at once", true, 0);
    FirstAndLater(("prepared, pressed after " + std::to_string(pauseMs) + " ms").c_str(), true,
                  pauseMs);
  }
  if (part("changes")) {
    PerChange(changes, true);
    PerChange(changes, false);
  }
  return 0;
}
