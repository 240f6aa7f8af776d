// SPDX-License-Identifier: MIT
// The real program on an X server of its own (Xvfb), in a network
// namespace of its own, driven with xdotool: its window, a List press with
// Enter, Esc, closing while a watch's message box is open (Esc; under
// xfwm4 and IceWM also the window manager's close and Cancel), the report
// scrolled and selected (a triple click into the primary selection), the
// keyboard's menu, F1's About box, the watch's box above About under
// openbox, xfwm4 and IceWM; the command line; the same under a headless Wayland
// compositor (weston) with a seat of the tests' own; and the one line
// without a display. Screenshots go to the build folder's
// tests/e2e/artifacts, a folder for each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/netns.h"
#include "tests/support/private_display.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Xvfb on a display it picks itself, with its socket files and keymaps in
// folders of the test's own and no lock file: the first display, whatever
// the machine or another test run has on it.
class XServer {
 public:
  bool Start() {
    if (auto isolated = MakeDisplayFoldersPrivate(); !isolated) {
      ADD_FAILURE() << isolated.message();
      return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-dpi",
                                 "96", "-nolisten", "tcp", "-nolock"},
        ChildProcess::Capture::kNone, fds[1]);
    close(fds[1]);
    // The display number and a newline, written once the server is ready,
    // in two writes: the pipe stays open until the newline has come, or
    // the server dies of a broken pipe.
    std::string number;
    const auto until = std::chrono::steady_clock::now() + kStepLimit;
    while (number.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd ready{fds[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
      char buffer[16];
      const ssize_t length = read(fds[0], buffer, sizeof buffer);
      if (length <= 0) break;
      number.append(buffer, static_cast<std::size_t>(length));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    // Not ":" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) inside operator+.
    display_ = std::string(":").append(Trim(number));
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  // The server goes away, as one that crashes.
  void Kill() { server_.reset(); }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

std::string Output(const std::string& command) {
  std::string output;
  Shell(command, &output);
  return Trim(output);
}

// The visible windows whose name matches, as xdotool finds them.
std::vector<std::string> Windows(const std::string& pattern) {
  std::istringstream lines(Output("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// The first visible window whose name matches, other than `except`, once
// it shows; empty after `limit` (a program that starts on a loaded machine
// can take many seconds to show its window).
std::string WaitForWindow(const std::string& pattern, const std::string& except = "",
                          std::chrono::milliseconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    for (const std::string& id : Windows(pattern)) {
      if (id != except && Output("xdotool getwindowname " + id) != "") return id;
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return {};
}

// Where the running test keeps a file of its own (a screenshot, a log): a
// folder of the artifacts named after the test, so that tests that run
// side by side never read each other's screenshots.
std::string Artifact(const std::string& file) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder =
      std::string(TARNWICK_E2E_ARTIFACTS) + "/" + (test != nullptr ? test->name() : "outside-a-test");
  mkdir(folder.c_str(), 0755);  // there already, or made now
  return folder + "/" + file;
}

void Keys(const std::string& window, const std::string& keys) {
  Output("xdotool windowfocus --sync " + window + " key --delay 50 " + keys);
}

std::string Screenshot(const std::string& window, const std::string& name) {
  std::string path = Artifact(name + ".png");
  Output("import -window " + window + " " + path);
  return path;
}

std::pair<int, int> Size(const std::string& window) {
  std::istringstream lines(Output("xdotool getwindowgeometry --shell " + window));
  int width = 0, height = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
  }
  return {width, height};
}

::testing::AssertionResult MakeNetworks() {
  return Sh({"ip link set lo up", "ip link add va type veth peer name vb",
             "ip addr add 10.20.0.1/24 dev va", "ip link set va up", "ip link set vb up",
             "ip route add default via 10.20.0.254 dev va", "ip link add wa type veth peer name wb",
             "ip -6 addr add 2001:db8:5::1/64 dev wa nodad", "ip link set wa up",
             "ip link set wb up"});
}

// In sanitizer builds the program checks for leaks at exit; the X11
// platform's own libraries leak there, which is not the program's doing.
void SuppressPlatformLeaks() {
  std::string options = "suppressions=" TARNWICK_E2E_LSAN_SUPPRESSIONS ":print_suppressions=0";
  if (const char* existing = getenv("LSAN_OPTIONS")) options = std::string(existing) + ":" + options;
  setenv("LSAN_OPTIONS", options.c_str(), 1);
}

// A root window property as window ids, in xdotool's decimal form.
std::vector<std::string> RootWindows(const std::string& property) {
  std::string value = Output("xprop -root " + property);
  std::vector<std::string> ids;
  for (std::size_t at = value.find("0x"); at != std::string::npos; at = value.find("0x", at + 2)) {
    ids.push_back(std::to_string(std::stoul(value.substr(at), nullptr, 16)));
  }
  return ids;
}

// The real program on an X server of its own, with its main window found.
struct RunningTarnwick {
  XServer x;
  std::unique_ptr<ChildProcess> manager;  // a window manager, when asked for
  std::unique_ptr<ChildProcess> program;
  std::string window;

  // False when the server (or the window manager, a command line) cannot
  // start or no window titled Tarnwick shows.
  // A program that ends before its window shows (on a loaded machine it
  // has been seen to find a server that had just said it was ready unable
  // to take it) is tried again on a new server: three servers at most.
  bool Start(ChildProcess::Capture capture = ChildProcess::Capture::kNone,
             const std::vector<std::string>& windowManager = {}) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      program.reset();
      manager.reset();
      x.Kill();
      if (!x.Start()) continue;
      if (!windowManager.empty()) {
        manager = std::make_unique<ChildProcess>(windowManager);
        for (int i = 0; i < 500 && RootWindows("_NET_SUPPORTING_WM_CHECK").empty(); ++i) {
          std::this_thread::sleep_for(20ms);
        }
        if (RootWindows("_NET_SUPPORTING_WM_CHECK").empty()) return false;
      }
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      SuppressPlatformLeaks();
      program = std::make_unique<ChildProcess>(std::vector<std::string>{TARNWICK}, capture);
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (std::chrono::steady_clock::now() < until && !Ended(*program)) {
        window = WaitForWindow("^Tarnwick$", "", 500ms);
        if (!window.empty()) return true;
      }
      if (!Ended(*program)) return false;
      std::cerr << "tarnwick ended before its window showed (try " << attempt << " of 3)\n";
    }
    return false;
  }

 private:
  static bool Ended(const ChildProcess& child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child.pid();
  }
};

// GTEST_SKIP leaves only the function it is written in: a test whose
// tools are missing returns from its own body too, or it would run on
// without them and fail.
#define SKIP_UNLESS(check)                          \
  do {                                              \
    check();                                        \
    if (::testing::Test::IsSkipped()) return;       \
  } while (false)

void SkipWithoutTools() {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) {
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
  }
}

// Pixels that differ between two screenshots of the same window, in the
// rows from `top` on.
int DifferingPixels(const std::string& a, const std::string& b, int top = 0) {
  QImage first(QString::fromStdString(a));
  QImage second(QString::fromStdString(b));
  if (first.isNull() || first.size() != second.size()) return -1;
  int count = 0;
  for (int y = top; y < first.height(); ++y) {
    for (int x = 0; x < first.width(); ++x) count += first.pixel(x, y) != second.pixel(x, y);
  }
  return count;
}

// Screenshots taken with `shoot` until one differs from `before` in more
// than `pixels` pixels, or half a minute passes; the last one. What a key or
// a click shows is waited for, however long a loaded machine takes to draw
// it (and no longer than that).
template <typename Shoot>
std::string ShotOnceChanged(Shoot shoot, const std::string& before, int pixels) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  std::string shot;
  do {
    std::this_thread::sleep_for(100ms);
    shot = shoot();
  } while (DifferingPixels(before, shot) <= pixels && std::chrono::steady_clock::now() < until);
  return shot;
}

TEST(EndToEndTest, TheWindowListsOnEnterAndEscEndsTheProgram) {
  SKIP_UNLESS(SkipWithoutTools);
  std::string expectedSize = Output(std::string("QT_QPA_PLATFORM=offscreen ") + TARNWICK_DIALOG_SIZE);
  expectedSize = expectedSize.substr(expectedSize.find_last_of('\n') + 1);  // past Qt's notes
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start()) << "no X server, or no window titled Tarnwick";
    const std::string& window = tarnwick.window;
    ChildProcess& program = *tarnwick.program;
    EXPECT_EQ(Output("xdotool getwindowname " + window), "Tarnwick");
    auto [width, height] = Size(window);
    EXPECT_EQ(std::to_string(width) + " " + std::to_string(height), expectedSize);
    std::this_thread::sleep_for(300ms);
    std::string empty = Screenshot(window, "main-dialog");
    Keys(window, "Return");
    std::string listed =
        ShotOnceChanged([&] { return Screenshot(window, "main-dialog-listed"); }, empty, 2000);
    // The rows and the report fill the view and the pane.
    EXPECT_GT(DifferingPixels(empty, listed), 2000);
    Keys(window, "Escape");
    EXPECT_EQ(program.WaitExit(10s), std::optional<int>(0));
  });
}

TEST(EndToEndTest, ClosingWhileTheWatchsBoxIsOpenEndsTheProgramAtOnce) {
  SKIP_UNLESS(SkipWithoutTools);
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start()) << "no X server, or no window titled Tarnwick";
    const std::string& window = tarnwick.window;
    ChildProcess& program = *tarnwick.program;
    // Tab order: List, Cancel, Check for Network.
    Keys(window, "Tab Tab Return");
    // A change made before the watch has registered goes unseen: under load
    // (sanitizers) that can take longer, so the link changes again.
    std::string box;
    for (const char* state : {"down", "up", "down"}) {
      std::this_thread::sleep_for(500ms);
      ASSERT_TRUE(Sh({std::string("ip link set wb ") + state}));
      box = WaitForWindow("^Tarnwick$", window, 3s);
      if (!box.empty()) break;
    }
    ASSERT_FALSE(box.empty()) << "no message box";
    // Captioned with the display name, the program's icon on it.
    EXPECT_EQ(Output("xdotool getwindowname " + box), "Tarnwick");
    EXPECT_NE(Output("xprop -id " + box + " _NET_WM_ICON | head -c 40"), "");
    EXPECT_EQ(Output("xprop -id " + box + " WM_CLASS"),
              "WM_CLASS(STRING) = \"tarnwick\", \"org.tarnwick.Tarnwick\"");
    Screenshot(box, "apc-message-box");
    Keys(window, "Escape");
    EXPECT_EQ(program.WaitExit(10s), std::optional<int>(0));
  });
}

// Waits, up to ten seconds, until `window` is the active one.
bool BecomesActive(const std::string& window) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::string> active = RootWindows("_NET_ACTIVE_WINDOW");
    if (!active.empty() && active.front() == window) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The window managers the tests run under, as command lines.
const std::vector<std::string> kOpenbox{"openbox", "--sm-disable"};
// xfwm4 reads its settings over D-Bus (xfconf), from a session of its own.
const std::vector<std::string> kXfwm4{"dbus-run-session", "--", "xfwm4", "--compositor=off",
                                      "--sm-client-disable"};
const std::vector<std::string> kIcewm{"icewm", "--replace"};

bool Installed(const std::string& tool) {
  return Shell("command -v " + tool + " >/dev/null") == 0;
}

// Runs `body` with the program's dialog up and active under the window
// manager `manager` (its program `name`), in a namespace of its own with
// networks. A window manager that is not installed fails the case.
void UnderWindowManager(const std::string& name, const std::vector<std::string>& manager,
                        const std::function<void(RunningTarnwick&)>& body) {
  if (!Installed(name)) {
    ADD_FAILURE() << name << " is not installed (scripts/install-deps installs it)";
    return;
  }
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start(ChildProcess::Capture::kNone, manager))
        << "no X server, no " << name << ", or no window titled Tarnwick";
    ASSERT_TRUE(BecomesActive(tarnwick.window));
    body(tarnwick);
  });
}

// A change of the link wb, again should the watch have missed it (a change
// made before the watch has registered goes unseen, and under load that
// can take a while); the new window titled Tarnwick that then shows, other
// than those in `except`.
std::string BoxAfterAChange(const std::vector<std::string>& except) {
  static bool down = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::this_thread::sleep_for(500ms);
    down = !down;
    if (!Sh({std::string("ip link set wb ") + (down ? "down" : "up")})) return {};
    for (int i = 0; i < 150; ++i) {
      for (const std::string& id : Windows("^Tarnwick$")) {
        if (std::find(except.begin(), except.end(), id) == except.end() &&
            Output("xdotool getwindowname " + id) != "") {
          return id;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  return {};
}

// Watching under a window manager, the Check for Network button pressed;
// the watch's box once a change has come.
std::string WatchsBox(const std::string& window) {
  Keys(window, "Tab Tab Return");
  return BoxAfterAChange({window});
}

// Where a window is in the window manager's stacking order, bottom first;
// -1 when it is not there.
int StackingIndex(const std::string& window) {
  std::vector<std::string> stacking = RootWindows("_NET_CLIENT_LIST_STACKING");
  auto at = std::find(stacking.begin(), stacking.end(), window);
  return at == stacking.end() ? -1 : static_cast<int>(at - stacking.begin());
}

// Waits, up to ten seconds, until the window is no longer shown.
bool Goes(const std::string& window) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::string> shown = Windows(".*");
    if (std::find(shown.begin(), shown.end(), window) == shown.end()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string TransientFor(const std::string& window) {
  std::string value = Output("xprop -id " + window + " WM_TRANSIENT_FOR");
  std::size_t hex = value.find("0x");
  return hex == std::string::npos ? std::string() : std::to_string(std::stoul(value.substr(hex), nullptr, 16));
}

TEST(EndToEndTest, UnderAWindowManagerTheWatchsBoxStaysAboveTheDialogThatStaysUsable) {
  SKIP_UNLESS(SkipWithoutTools);
  if (Shell("command -v openbox >/dev/null") != 0) {
    GTEST_SKIP() << "openbox is not installed (scripts/install-deps installs it)";
  }
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start(ChildProcess::Capture::kNone, kOpenbox))
        << "no X server, no openbox, or no window titled Tarnwick";
    const std::string& window = tarnwick.window;
    ASSERT_TRUE(BecomesActive(window));
    std::string box = WatchsBox(window);
    ASSERT_FALSE(box.empty()) << "no message box";
    // Owned by the dialog itself, not by Qt's hidden group leader, and
    // active as it appears.
    std::string transientFor = Output("xprop -id " + box + " WM_TRANSIENT_FOR");
    std::size_t hex = transientFor.find("0x");
    ASSERT_NE(hex, std::string::npos) << transientFor;
    EXPECT_EQ(std::to_string(std::stoul(transientFor.substr(hex), nullptr, 16)), window);
    EXPECT_TRUE(BecomesActive(box));
    // A click on the dialog's background: the dialog takes it (the box is
    // not modal), and the box stays above the dialog.
    int height = Size(window).second;
    Output("xdotool mousemove --window " + window + " 8 " + std::to_string(height - 8) +
           " click 1");
    ASSERT_TRUE(BecomesActive(window)) << "the click did not reach the dialog";
    std::vector<std::string> stacking = RootWindows("_NET_CLIENT_LIST_STACKING");
    auto dialogAt = std::find(stacking.begin(), stacking.end(), window);
    auto boxAt = std::find(stacking.begin(), stacking.end(), box);
    ASSERT_NE(dialogAt, stacking.end());
    ASSERT_NE(boxAt, stacking.end());
    EXPECT_GT(boxAt - stacking.begin(), dialogAt - stacking.begin())
        << "the box went below the dialog";
    Screenshot("root", "openbox-box-above-dialog");
    // The dialog still works: Esc closes it, and with it the box.
    Keys(window, "Escape");
    EXPECT_EQ(tarnwick.program->WaitExit(10s), std::optional<int>(0));
  });
}

// Under real window managers, with real key presses: the main dialog is no
// modal window; the About box is modal to it; a box of the watch that
// comes while About is open stands above About, takes the keyboard (Return
// answers it) and stays out of the taskbar; with a box open, About still
// takes its keys (Esc closes it) and the box then stands above the dialog.
TEST(EndToEndTest, UnderWindowManagersTheWatchsBoxStandsAboveAboutAndBothTakeTheirKeys) {
  SKIP_UNLESS(SkipWithoutTools);
  struct Case {
    const char* name;  // also the program's
    std::vector<std::string> manager;
  };
  const Case cases[] = {{"openbox", kOpenbox}, {"xfwm4", kXfwm4}, {"icewm", kIcewm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnderWindowManager(c.name, c.manager, [&](RunningTarnwick& tarnwick) {
      const std::string& window = tarnwick.window;
      EXPECT_EQ(Output("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_MODAL"),
                std::string::npos)
          << "the main dialog, which has no owner, is modal";
      Keys(window, "Tab Tab Return");  // Check for Network
      Keys(window, "F1");
      std::string about = WaitForWindow("^About Tarnwick$");
      ASSERT_FALSE(about.empty()) << "F1 opened no About box";
      ASSERT_TRUE(BecomesActive(about));
      EXPECT_NE(Output("xprop -id " + about + " _NET_WM_STATE").find("_NET_WM_STATE_MODAL"),
                std::string::npos)
          << "the About box is not modal to the dialog";

      std::string box = BoxAfterAChange({window});
      ASSERT_FALSE(box.empty()) << "no message box while About is open";
      EXPECT_TRUE(BecomesActive(box)) << "the box did not take the keyboard";
      EXPECT_GT(StackingIndex(box), StackingIndex(about)) << "the box is below About";
      EXPECT_GT(StackingIndex(about), StackingIndex(window));
      EXPECT_EQ(TransientFor(box), about);
      EXPECT_NE(Output("xprop -id " + box + " _NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"),
                std::string::npos)
          << "the box has a taskbar button";
      Screenshot("root", std::string(c.name) + "-box-above-about");
      // Return, typed to whatever has the keyboard, answers the box.
      Output("xdotool key Return");
      EXPECT_TRUE(Goes(box)) << "Return did not answer the box";

      // A box open, About takes its keys; the box then stands above the dialog.
      std::string second = BoxAfterAChange({window, box});
      ASSERT_FALSE(second.empty()) << "no second message box";
      Keys(about, "Escape");
      EXPECT_TRUE(Goes(about)) << "About did not take Esc while the box was open";
      const std::vector<std::string> shown = Windows(".*");
      EXPECT_NE(std::find(shown.begin(), shown.end(), second), shown.end())
          << "the box went with About";
      EXPECT_EQ(TransientFor(second), window);
      EXPECT_GT(StackingIndex(second), StackingIndex(window)) << "the box went below the dialog";
      Keys(second, "Return");
      EXPECT_TRUE(Goes(second)) << "Return did not answer the second box";
      Keys(window, "Escape");
      EXPECT_EQ(tarnwick.program->WaitExit(10s), std::optional<int>(0));
    });
  }
}

// Under real window managers, the ways a person closes the dialog while
// the watch's box is open and has the keyboard each end the program at
// once, and the box with it: the window manager's close of the dialog
// (Alt+F4 on it, as its close button) and a click on Cancel.
TEST(EndToEndTest, UnderWindowManagersClosingTheDialogWhileTheBoxIsOpenEndsTheProgram) {
  SKIP_UNLESS(SkipWithoutTools);
  struct Case {
    const char* name;  // also the window manager's program
    std::vector<std::string> manager;
    bool cancel;  // a click on Cancel, else the window manager's close
  };
  const Case cases[] = {{"xfwm4", kXfwm4, false}, {"xfwm4", kXfwm4, true},
                        {"icewm", kIcewm, false}, {"icewm", kIcewm, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.cancel ? ", Cancel" : ", close"));
    UnderWindowManager(c.name, c.manager, [&](RunningTarnwick& tarnwick) {
      const std::string& window = tarnwick.window;
      std::string box = WatchsBox(window);
      ASSERT_FALSE(box.empty()) << "no message box";
      ASSERT_TRUE(BecomesActive(box));
      if (c.cancel) {
        // Cancel's centre, as a fraction of the template (412 x 172 dialog
        // units; Cancel at 67, 64, 42 x 15).
        auto [width, height] = Size(window);
        Output("xdotool mousemove --window " + window + " " +
               std::to_string(static_cast<int>(width * 88.0 / 412)) + " " +
               std::to_string(static_cast<int>(height * 71.5 / 172)) + " click 1");
      } else {
        Output("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
      }
      EXPECT_EQ(tarnwick.program->WaitExit(10s), std::optional<int>(0));
    });
  }
}

// Over AT-SPI, as a screen reader sees the program: every control of the
// dialog, the watch's box and the About box named with a useful role, the
// list a table with its columns, the pane read-only text, the box
// announced as it appears (tests/e2e/accessibility_check.py says what).
TEST(EndToEndTest, AScreenReaderFindsEveryControlNamedAndHearsTheWatchsBox) {
  SKIP_UNLESS(SkipWithoutTools);
  if (Shell("command -v dbus-run-session >/dev/null && /usr/bin/python3 -c 'import pyatspi'") != 0) {
    GTEST_SKIP() << "dbus-run-session or python3-pyatspi is missing (scripts/install-deps "
                    "installs them)";
  }
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    XServer x;
    ASSERT_TRUE(x.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    SuppressPlatformLeaks();
    std::string output;
    const int status = Shell("dbus-run-session -- /usr/bin/python3 " TARNWICK_E2E_ACCESSIBILITY_CHECK
                             " " TARNWICK,
                             &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
    EXPECT_NE(output.find("box announced: True"), std::string::npos) << output;
  });
}

TEST(EndToEndTest, TheReportScrollsAndSelectsAndF1OpensTheAboutBox) {
  SKIP_UNLESS(SkipWithoutTools);
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start()) << "no X server, or no window titled Tarnwick";
    const std::string& window = tarnwick.window;
    std::this_thread::sleep_for(300ms);
    std::string empty = Screenshot(window, "main-dialog-report-empty");
    Keys(window, "Return");
    // Listed before the wheel turns: an empty pane does not scroll.
    std::string top = ShotOnceChanged(
        [&] { return Screenshot(window, "main-dialog-report-top"); }, empty, 2000);
    // The wheel over the pane scrolls it; a drag selects text.
    auto [width, height] = Size(window);
    int paneX = width * 60 / 100;
    int paneY = height * 78 / 100;
    Output("xdotool mousemove --window " + window + " " + std::to_string(paneX) + " " +
           std::to_string(paneY) + " click --repeat 4 --delay 40 5");
    std::string scrolled = ShotOnceChanged(
        [&] { return Screenshot(window, "main-dialog-report-scrolled"); }, top, 500);
    EXPECT_GT(DifferingPixels(top, scrolled), 500) << "the wheel did not scroll the report";
    Output("xdotool mousemove --window " + window + " " + std::to_string(paneX - 150) + " " +
           std::to_string(paneY - 20) + " mousedown 1 mousemove --window " + window + " " +
           std::to_string(paneX) + " " + std::to_string(paneY + 10) + " mouseup 1");
    std::string selected = ShotOnceChanged(
        [&] { return Screenshot(window, "main-dialog-report-selected"); }, scrolled, 500);
    EXPECT_GT(DifferingPixels(scrolled, selected), 500) << "the drag selected nothing";
    // A triple click selects a line, and that line is what a middle click
    // pastes (the primary selection), not the word the double click took.
    if (Shell("command -v xclip >/dev/null") == 0) {
      Output("xdotool mousemove --window " + window + " " + std::to_string(paneX - 100) + " " +
             std::to_string(paneY) + " click --repeat 3 --delay 80 1");
      std::string primary;
      const auto until = std::chrono::steady_clock::now() + 10s;
      do {
        std::this_thread::sleep_for(100ms);
        Shell("xclip -o -selection primary 2>/dev/null", &primary);
      } while (std::count(primary.begin(), primary.end(), '\n') != 1 &&
               std::chrono::steady_clock::now() < until);
      EXPECT_EQ(std::count(primary.begin(), primary.end(), '\n'), 1) << primary;
      EXPECT_EQ(primary.back(), '\n') << primary;
      EXPECT_NE(primary.find(" = "), std::string::npos) << "no report line: " << primary;
    } else {
      ADD_FAILURE() << "xclip is not installed (scripts/install-deps installs it)";
    }
    // The menu key and Shift+F10 open the dialog's menu, as a right click
    // on its background does; Esc closes it and leaves the dialog open.
    Keys(window, "Tab");  // to Stop, a button: no menu of its own
    for (const char* key : {"Menu", "shift+F10"}) {
      SCOPED_TRACE(key);
      std::string before = Screenshot("root", "main-dialog-before-menu");
      Output(std::string("xdotool key ") + key);
      std::string menu =
          ShotOnceChanged([&] { return Screenshot("root", "main-dialog-menu"); }, before, 1000);
      EXPECT_GT(DifferingPixels(before, menu), 1000) << "no menu";
      Output("xdotool key Escape");
      ShotOnceChanged([&] { return Screenshot("root", "main-dialog-menu-closed"); }, menu, 1000);
    }
    const std::vector<std::string> open = Windows("^Tarnwick$");
    EXPECT_NE(std::find(open.begin(), open.end(), window), open.end())
        << "Esc on the menu closed the dialog";

    Keys(window, "F1");
    std::string about = WaitForWindow("^About Tarnwick$");
    ASSERT_FALSE(about.empty()) << "F1 opened no About box";
    std::this_thread::sleep_for(300ms);
    Screenshot(about, "about-box");
    Keys(about, "Escape");
    Keys(window, "Escape");
    EXPECT_EQ(tarnwick.program->WaitExit(10s), std::optional<int>(0));
  });
}

// Whether, going from `from` in steps of `step`, a line of another colour
// than `background` comes within three pixels after `from`'s colour ends:
// a border (which may be set off from the inside by a pixel of background).
bool BorderAfter(const QImage& image, QPoint from, QPoint step, QRgb background) {
  const QRgb inside = image.pixel(from);
  QPoint at = from;
  while (image.rect().contains(at) && image.pixel(at) == inside) at += step;
  for (int i = 0; i < 3 && image.rect().contains(at); ++i, at += step) {
    if (image.pixel(at) != background && image.pixel(at) != inside) return true;
  }
  return false;
}

// Pixels darker than half in the rectangle: text.
int DarkPixels(const QImage& image, QRect area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += qGray(image.pixel(x, y)) < 128;
  }
  return count;
}

// At 150% (by scale factor or font DPI) the list view and the report pane
// keep every border line; right to left the dialog is mirrored (the
// buttons on the right, the list and the pane on the left) and the
// report's lines start at the right. Positions are fractions of the
// template (412 x 172 dialog units), mirrored for right to left.
TEST(EndToEndTest, AtOneAndAHalfTimesTheBordersAreWholeAndRightToLeftTheDialogIsMirrored) {
  SKIP_UNLESS(SkipWithoutTools);
  struct Case {
    const char* name;
    const char* variable;  // NAME=VALUE, or null
    bool reverse;
  };
  const Case cases[] = {
      {"scale-1.5", "QT_SCALE_FACTOR=1.5", false},
      {"font-dpi-144", "QT_FONT_DPI=144", false},
      {"right-to-left", nullptr, true},
      {"right-to-left-scale-1.5", "QT_SCALE_FACTOR=1.5", true},
  };
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    XServer x;
    ASSERT_TRUE(x.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    SuppressPlatformLeaks();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> argv{TARNWICK};
      if (c.reverse) argv.push_back("-reverse");
      std::string variable = c.variable ? c.variable : "";
      if (!variable.empty()) {
        setenv(variable.substr(0, variable.find('=')).c_str(),
               variable.substr(variable.find('=') + 1).c_str(), 1);
      }
      ChildProcess program(argv);
      std::string window = WaitForWindow("^Tarnwick$");
      if (!variable.empty()) unsetenv(variable.substr(0, variable.find('=')).c_str());
      ASSERT_FALSE(window.empty()) << "no window";
      std::this_thread::sleep_for(300ms);
      std::string empty = Screenshot(window, std::string("whole-") + c.name + "-empty");
      Keys(window, "Return");
      QImage shot(QString::fromStdString(ShotOnceChanged(
          [&] { return Screenshot(window, std::string("whole-") + c.name); }, empty, 2000)));
      ASSERT_FALSE(shot.isNull());
      auto at = [&](double fx, double fy) {
        double mirrored = c.reverse ? 1.0 - fx : fx;
        return QPoint(static_cast<int>(mirrored * shot.width()),
                      static_cast<int>(fy * shot.height()));
      };
      const QRgb background = shot.pixel(at(0.02, 0.97));
      const QRgb base = qRgb(255, 255, 255);
      // Inside the list view below its rows, and inside the pane past its
      // text: going outward, the frame comes before the dialog.
      QPoint inList = at(290.0 / 412, 84.0 / 172);
      QPoint inPane = at(330.0 / 412, 158.0 / 172);
      ASSERT_EQ(shot.pixel(inList), base);
      ASSERT_EQ(shot.pixel(inPane), base);
      EXPECT_TRUE(BorderAfter(shot, inList, {1, 0}, background)) << "list view's right border";
      EXPECT_TRUE(BorderAfter(shot, inList, {-1, 0}, background)) << "list view's left border";
      EXPECT_TRUE(BorderAfter(shot, inList, {0, 1}, background)) << "list view's bottom border";
      EXPECT_TRUE(BorderAfter(shot, inPane, {0, 1}, background)) << "pane's bottom border";
      // The buttons' column is where the template has it, mirrored right
      // to left: there the list view is not.
      EXPECT_EQ(shot.pixel(at(60.0 / 412, 84.0 / 172)), background) << "no button column";
      // The report's lines start at the layout's side.
      QPoint paneStart = at(122.0 / 412, 97.0 / 172);
      QPoint paneEnd = at(380.0 / 412, 160.0 / 172);
      QRect pane = QRect(paneStart, paneEnd).normalized();
      QRect firstHalf = pane.adjusted(0, 0, -pane.width() / 2, 0);
      QRect secondHalf = pane.adjusted(pane.width() / 2, 0, 0, 0);
      if (c.reverse) {
        EXPECT_GT(DarkPixels(shot, secondHalf), 2 * DarkPixels(shot, firstHalf)) << "text on the right";
      } else {
        EXPECT_GT(DarkPixels(shot, firstHalf), 2 * DarkPixels(shot, secondHalf)) << "text on the left";
      }
      Keys(window, "Escape");
      EXPECT_EQ(program.WaitExit(10s), std::optional<int>(0));
    }
  });
}

// What the program writes once its display has gone away: one line, and
// status 1.
void ExpectOneLineAfterTheDisplayHasGone(ChildProcess& program) {
  std::string output;
  EXPECT_TRUE(program.ReadOutput(&output, 20s));
  EXPECT_EQ(program.WaitExit(10s), std::optional<int>(1)) << output;
  std::istringstream lines(output);
  int told = 0;
  for (std::string line; std::getline(lines, line);) {
    told += line.find("connection broke") != std::string::npos;
  }
  EXPECT_EQ(told, 1) << output;
}

TEST(EndToEndTest, WhenTheXServerGoesAwayTheProgramSaysSoOnce) {
  SKIP_UNLESS(SkipWithoutTools);
  RunInNetworkNamespace([&] {
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start(ChildProcess::Capture::kStdoutAndStderr));
    tarnwick.x.Kill();
    ExpectOneLineAfterTheDisplayHasGone(*tarnwick.program);
  });
}

TEST(EndToEndTest, WithoutADisplayTheProgramSaysSoInOneLineAndExitsOne) {
  struct Case {
    const char* environment;
    const char* tried;
  };
  const Case cases[] = {
      {"", "tried DISPLAY and WAYLAND_DISPLAY: neither is set"},
      {"QT_QPA_PLATFORM=xcb", "tried QT_QPA_PLATFORM=xcb: DISPLAY is not set"},
      // A display that is named but does not answer.
      {"DISPLAY=:4093", "tried DISPLAY=:4093: Qt could not open it"},
      // Its control characters reach the terminal escaped.
      {"DISPLAY=\"$(printf ':4093\\033[2J\\a')\"", "tried DISPLAY=:4093\\e[2J\\x07: Qt could not open it"},
  };
  for (const Case& c : cases) {
    std::string output;
    int status = Shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                           c.environment + " timeout -s KILL 5 " TARNWICK " 2>&1",
                       &output);
    EXPECT_EQ(status, 1) << c.environment << ": " << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << c.environment << ": " << output;
    EXPECT_EQ(output.rfind("tarnwick: no display to open the dialog on (", 0), 0u) << output;
    EXPECT_NE(output.find(c.tried), std::string::npos) << output;
    // Said to someone who installed the program: no script of the source tree.
    EXPECT_EQ(output.find("scripts/"), std::string::npos) << output;
    EXPECT_NE(output.find("tarnwick-cli"), std::string::npos) << output;
  }
}

// --help and --version print and end with status 0, and an unknown option
// is one line and status 2, all without a display and without Qt: the
// process makes no connection to any display (none is there to take one).
TEST(EndToEndTest, HelpVersionAndAnUnknownOptionAnswerWithoutADisplay) {
  struct Case {
    const char* arguments;
    int status;
    const char* firstLine;
    int lines;  // 0: more than one
  };
  const Case cases[] = {
      {"--help", 0, "Usage: tarnwick [OPTION]...", 0},
      {"-h", 0, "Usage: tarnwick [OPTION]...", 0},
      {"--version", 0, "tarnwick " TARNWICK_VERSION_TEXT, 1},
      {"--frobnicate", 2, "tarnwick: unknown option '--frobnicate'; 'tarnwick --help' lists the options", 1},
      {"-reverse extra", 2, "tarnwick: unexpected argument 'extra'; 'tarnwick --help' lists the options", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string output;
    // DISPLAY names a display that is not there: a program that tried Qt
    // would say so and end with 1.
    int status = Shell(std::string("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4093 "
                                   "timeout -s KILL 5 " TARNWICK " ") + c.arguments + " 2>&1",
                       &output);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_EQ(output.substr(0, output.find('\n')), c.firstLine) << output;
    const auto lines = std::count(output.begin(), output.end(), '\n');
    if (c.lines > 0) {
      EXPECT_EQ(lines, c.lines) << output;
    } else {
      EXPECT_GT(lines, 1) << output;
    }
  }
}

#ifdef TARNWICK_WESTON_INPUT_MODULE
// A headless weston (pixman renderer, so that screenshots work) on a socket
// of its own in a runtime folder of its own (a tmpfs in the test's mount
// namespace: nothing of it outlives the test), with a seat that types what
// Type() writes to its FIFO. Screenshots come from weston-screenshooter,
// which weston allows with --debug.
class Weston {
 public:
  bool Start() {
    char folder[] = "/tmp/tarnwick-weston-XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    runtime_ = folder;
    for (auto isolated : {MakeDisplayFoldersPrivate(), MountPrivateTmpfs(folder)}) {
      if (!isolated) {
        ADD_FAILURE() << isolated.message();
        return false;
      }
    }
    fifo_ = runtime_ + "/input";
    if (mkfifo(fifo_.c_str(), 0600) != 0) return false;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("TARNWICK_WESTON_INPUT", fifo_.c_str(), 1);
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "weston", "--backend=headless-backend.so", "--use-pixman", "--socket=tarnwick-e2e",
        "--width=1024", "--height=768", "--idle-time=0", "--debug",
        "--modules=" TARNWICK_WESTON_INPUT_MODULE, "--log=" + runtime_ + "/weston.log"});
    for (int i = 0; i < 3000 && access((runtime_ + "/tarnwick-e2e").c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "tarnwick-e2e", 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    // Opened once the seat reads it; a weston without the seat gets no
    // open that waits for ever.
    for (int i = 0; i < 3000 && fd_ < 0; ++i) {
      fd_ = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ < 0) std::this_thread::sleep_for(20ms);
    }
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return fd_ >= 0 && access((runtime_ + "/tarnwick-e2e").c_str(), F_OK) == 0;
  }
  ~Weston() { Kill(); }
  // The compositor goes away, as one that crashes.
  void Kill() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    server_.reset();
    if (!runtime_.empty()) {
      umount2(runtime_.c_str(), MNT_DETACH);
      rmdir(runtime_.c_str());
      runtime_.clear();
    }
  }

  // Evdev key codes, each pressed and released; "+" holds the first key of
  // a pair ("29+30" is Ctrl+A).
  void Type(std::initializer_list<std::string> keys) {
    for (const std::string& key : keys) {
      std::string commands;
      if (auto plus = key.find('+'); plus != std::string::npos) {
        commands = "down " + key.substr(0, plus) + "\nkey " + key.substr(plus + 1) + "\nup " +
                   key.substr(0, plus) + "\n";
      } else {
        commands = "key " + key + "\n";
      }
      (void)!write(fd_, commands.data(), commands.size());
      std::this_thread::sleep_for(150ms);
    }
  }

  // A click at a point of the screen; evdev button codes.
  void Click(QPoint at, int button = 272) {
    std::string command = "click " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                          std::to_string(button) + "\n";
    (void)!write(fd_, command.data(), command.size());
    std::this_thread::sleep_for(150ms);
  }

  std::string Screenshot(const std::string& name) {
    std::string path = Artifact(name + ".png");
    Shell("cd '" + runtime_ + "' && rm -f wayland-screenshot-*.png && weston-screenshooter && "
          "mv wayland-screenshot-*.png '" + path + "'");
    return path;
  }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string runtime_;
  std::string fifo_;
  int fd_ = -1;
};

// Evdev key codes.
constexpr const char* kEsc = "1";
constexpr const char* kTab = "15";
constexpr const char* kEnter = "28";
constexpr const char* kF1 = "59";
constexpr const char* kUp = "103";
constexpr const char* kPageDown = "109";
constexpr const char* kCtrlA = "29+30";

// Where two screenshots differ below the shell's panel (whose clock
// changes): a window that appeared.
QRect ChangedArea(const std::string& a, const std::string& b) {
  QImage first(QString::fromStdString(a));
  QImage second(QString::fromStdString(b));
  QRect area;
  if (first.isNull() || first.size() != second.size()) return area;
  for (int y = 40; y < first.height(); ++y) {
    for (int x = 0; x < first.width(); ++x) {
      if (first.pixel(x, y) != second.pixel(x, y)) area |= QRect(x, y, 1, 1);
    }
  }
  return area;
}

void SkipWithoutWeston() {
  for (const char* tool : {"weston", "weston-screenshooter"}) {
    if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) {
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
  }
}

// The screen once two screenshots in a row differ in fewer than `pixels`
// pixels (the shell's clock, the pane's caret), or after a minute: what
// the last key or click changed has been drawn whole.
std::string Settled(Weston& weston, const std::string& name, int pixels = 200) {
  std::string shot = weston.Screenshot(name);
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(200ms);
    std::string again = weston.Screenshot(name + "-again");
    const bool settled = DifferingPixels(shot, again) < pixels;
    shot = weston.Screenshot(name);
    if (settled) break;
  }
  return shot;
}

// The desktop once the shell has drawn it.
std::string SettledDesktop(Weston& weston) { return Settled(weston, "wayland-desktop", 2000); }

// The screen once a window covers much of `desktop` and is drawn whole, or
// after a minute.
std::string ShownWindow(Weston& weston, const std::string& desktop) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (DifferingPixels(desktop, weston.Screenshot("wayland-main-dialog")) <= 50000 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(200ms);
  }
  return Settled(weston, "wayland-main-dialog");
}

// Waits, up to a minute, until the screen below the panel looks like `shot`
// again (within `pixels` pixels): a window or a menu has gone.
bool LooksAgainLike(Weston& weston, const std::string& shot, const std::string& name,
                    int pixels = 500) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    // Below the shell's panel, whose clock changes.
    const int differing = DifferingPixels(shot, weston.Screenshot(name), 40);
    if (differing >= 0 && differing <= pixels) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// In sanitizer builds: the Wayland platform's libraries (libwayland-client,
// libxkbcommon, a plugin that Qt unloads) leak at exit with stacks that
// suppressions cannot name; the runs under X11 check the program's own.
void UnderWaylandLeaksAreNotChecked() {
  std::string options = "detect_leaks=0";
  if (const char* existing = getenv("ASAN_OPTIONS")) {
    options = std::string(existing) + ":" + options;
  }
  setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// The xdg toplevels that a client made, in order, from its WAYLAND_DEBUG
// log: each one's object, title, parent ("nil" or the parent's object),
// surface, whether it has been destroyed, and whether it has the keyboard
// (the last wl_keyboard.enter went to its surface, and no leave since).
struct Toplevel {
  std::string id;
  std::string title;
  std::string parent = "nil";
  std::string surface;
  bool destroyed = false;
  bool focused = false;
};

std::vector<Toplevel> ToplevelsAsked(const std::string& log) {
  std::ifstream lines(log);
  std::vector<Toplevel> made;
  auto current = [&](const std::string& id) -> Toplevel* {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (it->id == id) return &*it;
    }
    return nullptr;
  };
  auto between = [](const std::string& line, const std::string& open, char close) {
    std::size_t at = line.find(open);
    if (at == std::string::npos) return std::string();
    at += open.size();
    return line.substr(at, line.find(close, at) - at);
  };
  std::string surfaceOf;  // the wl_surface of the xdg_surface last made
  std::string xdgSurface;
  std::string keyboard;  // the surface that has the keyboard
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" -> ") == std::string::npos) {
      // An event: where the keyboard goes.
      if (line.find("wl_keyboard@") != std::string::npos) {
        if (line.find(".enter(") != std::string::npos) keyboard = between(line, ", ", ',');
        if (line.find(".leave(") != std::string::npos) keyboard.clear();
      }
      continue;
    }
    if (line.find(".get_xdg_surface(new id ") != std::string::npos) {
      xdgSurface = between(line, "new id ", ',');
      surfaceOf = between(line, ", ", ')');
    } else if (line.find(".get_toplevel(new id ") != std::string::npos) {
      made.push_back({between(line, "new id ", ')'), "", "nil",
                      between(line, "-> ", '.') == xdgSurface ? surfaceOf : ""});
    } else if (line.find(".set_title(") != std::string::npos) {
      if (Toplevel* t = current(between(line, "-> ", '.'))) t->title = between(line, "(\"", '"');
    } else if (line.find(".set_parent(") != std::string::npos) {
      if (Toplevel* t = current(between(line, "-> ", '.'))) t->parent = between(line, "(", ')');
    } else if (line.find("-> xdg_toplevel@") != std::string::npos &&
               line.find(".destroy(") != std::string::npos) {
      if (Toplevel* t = current(between(line, "-> ", '.'))) t->destroyed = true;
    }
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!it->destroyed && !keyboard.empty() && it->surface == keyboard) {
      it->focused = true;
      break;
    }
  }
  return made;
}

// The newest toplevel titled `title` that is still there, other than the
// first (the dialog); null when there is none.
const Toplevel* Newest(const std::vector<Toplevel>& toplevels, const std::string& title) {
  for (auto it = toplevels.rbegin(); it != toplevels.rend(); ++it) {
    if (it != std::prev(toplevels.rend()) && !it->destroyed && it->title == title) return &*it;
  }
  return nullptr;
}

// The toplevels of the log once `ready` holds for them, or after `limit`.
template <typename Ready>
std::vector<Toplevel> ToplevelsOnce(const std::string& log, Ready ready,
                                    std::chrono::milliseconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<Toplevel> toplevels = ToplevelsAsked(log);
  while (!ready(toplevels) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    toplevels = ToplevelsAsked(log);
  }
  return toplevels;
}

// Whether a box of the watch's is up: a toplevel titled Tarnwick besides
// the dialog.
bool BoxIsUp(const std::vector<Toplevel>& toplevels) {
  return Newest(toplevels, "Tarnwick") != nullptr;
}

// Answers with Esc each box of the watch's that is still up, newest first,
// each once it has the keyboard (a change made again while the first box
// was on its way brings a box of its own); the toplevels after.
std::vector<Toplevel> AnswerEveryBox(Weston& weston, const std::string& log) {
  std::vector<Toplevel> toplevels = ToplevelsAsked(log);
  for (int answered = 0; answered < 5 && BoxIsUp(toplevels); ++answered) {
    const auto at = static_cast<std::size_t>(Newest(toplevels, "Tarnwick") - toplevels.data());
    ToplevelsOnce(log, [&](const std::vector<Toplevel>& t) { return t[at].focused; }, 10s);
    weston.Type({kEsc});
    toplevels = ToplevelsOnce(log, [&](const std::vector<Toplevel>& t) { return t[at].destroyed; });
  }
  return toplevels;
}

// Gives the dialog the keyboard with a click on its background, again
// should a loaded compositor not have taken the click yet; whether it has.
bool ClickIntoTheDialog(Weston& weston, const std::string& log, QPoint background) {
  auto focused = [](const std::vector<Toplevel>& t) { return !t.empty() && t.front().focused; };
  std::vector<Toplevel> toplevels = ToplevelsAsked(log);
  for (int attempt = 0; attempt < 5 && !focused(toplevels); ++attempt) {
    weston.Click(background);
    toplevels = ToplevelsOnce(log, focused, 5s);
  }
  return focused(toplevels);
}

// The program under the compositor, what it asks of it written to `log`
// (which toplevel is whose child, which has the keyboard).
ChildProcess StartLoggingItsWaylandRequests(const std::string& log) {
  return ChildProcess(std::vector<std::string>{
      "/bin/sh", "-c", "WAYLAND_DEBUG=client exec " TARNWICK " 2>'" + log + "'"});
}

TEST(EndToEndTest, WhenTheCompositorGoesAwayTheProgramSaysSoOnce) {
  SKIP_UNLESS(SkipWithoutWeston);
  RunInNetworkNamespace([&] {
    Weston weston;
    ASSERT_TRUE(weston.Start()) << "weston did not start";
    std::string desktop = SettledDesktop(weston);
    UnderWaylandLeaksAreNotChecked();
    ChildProcess program(std::vector<std::string>{TARNWICK},
                         ChildProcess::Capture::kStdoutAndStderr);
    ASSERT_GT(DifferingPixels(desktop, ShownWindow(weston, desktop)), 50000)
        << "no window under Wayland";
    weston.Kill();
    ExpectOneLineAfterTheDisplayHasGone(program);
  });
}

// The toplevels the program asked for (`protocol`, its log) once a watch's
// box is up: the link changes again while no box has come (a change made
// before the watch has registered goes unseen), for up to a minute; else
// the last seen.
std::vector<Toplevel> ToplevelsOnceABoxIsUp(const std::string& protocol) {
  std::vector<Toplevel> toplevels;
  bool down = false;
  const auto noBoxUntil = std::chrono::steady_clock::now() + 60s;
  do {
    down = !down;
    if (!Sh({std::string("ip link set wb ") + (down ? "down" : "up")})) {
      ADD_FAILURE() << "the link did not change";
      break;
    }
    toplevels = ToplevelsOnce(protocol, BoxIsUp, 10s);
  } while (!BoxIsUp(toplevels) && std::chrono::steady_clock::now() < noBoxUntil);
  return toplevels;
}

// Runs `body` in a namespace of its own with networks, once the program's
// window shows under weston (nothing but Wayland is there to show it on):
// the desktop before it, the screen with it, and what the program asks of
// the compositor logged to `protocol` (which toplevel is whose child,
// which has the keyboard).
using UnderWestonBody =
    std::function<void(Weston& weston, const std::string& desktop, const std::string& shown,
                       const std::string& protocol, ChildProcess& program)>;
void WhenShownUnderWeston(const UnderWestonBody& body) {
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    Weston weston;
    ASSERT_TRUE(weston.Start()) << "weston did not start";
    const std::string desktop = SettledDesktop(weston);
    UnderWaylandLeaksAreNotChecked();
    const std::string protocol = Artifact("wayland-protocol.log");
    ChildProcess program = StartLoggingItsWaylandRequests(protocol);
    const std::string shown = ShownWindow(weston, desktop);
    ASSERT_GT(DifferingPixels(desktop, shown), 50000) << "no window under Wayland";
    body(weston, desktop, shown, protocol, program);
  });
}

TEST(EndToEndTest, UnderWaylandTheSameDialogListsScrollsSelectsAndShowsItsBoxes) {
  SKIP_UNLESS(SkipWithoutWeston);
  WhenShownUnderWeston([&](Weston& weston, const std::string& desktop, const std::string& shown,
                           const std::string& protocol, ChildProcess& program) {
    // Keys, then what they show, drawn whole: the next keys go to what
    // this step showed, however long a loaded machine took to show it.
    auto step = [&](std::initializer_list<std::string> keys, const std::string& name,
                    const std::string& before) {
      weston.Type(keys);
      std::string after = ShotOnceChanged([&] { return weston.Screenshot(name); }, before, 500);
      EXPECT_GT(DifferingPixels(before, after), 500) << name << " looks as before";
      return Settled(weston, name);
    };
    std::string listed = step({kEnter}, "wayland-main-dialog-listed", shown);
    // Four Tabs from the default button reach the report pane.
    std::string scrolled =
        step({kTab, kTab, kTab, kTab, kPageDown}, "wayland-report-scrolled", listed);
    std::string selected = step({kCtrlA}, "wayland-report-selected", scrolled);
    step({kF1}, "wayland-about-box", selected);
    weston.Type({kEsc});
    // Once the About box has gone, the compositor gives the keyboard back
    // with a click on the window's background; a right click there opens
    // the system menu.
    ASSERT_TRUE(LooksAgainLike(weston, selected, "wayland-about-closed")) << "About stayed";
    QRect window = ChangedArea(desktop, shown);
    QPoint background(window.left() + 20, window.bottom() - 15);
    weston.Click(background);
    // The pointer now over the background, as the screen shows it.
    const std::string clicked = Settled(weston, "wayland-clicked");
    weston.Click(background, 273);
    std::string menu =
        ShotOnceChanged([&] { return weston.Screenshot("wayland-system-menu"); }, clicked, 2000);
    EXPECT_GT(DifferingPixels(clicked, menu), 2000)
        << "no system menu at " << background.x() << "," << background.y();
    // The keys after Esc go to the dialog only once the menu, which holds
    // the keyboard, has gone.
    weston.Type({kEsc});
    ASSERT_TRUE(LooksAgainLike(weston, clicked, "wayland-menu-closed")) << "the menu stayed";
    // From the pane: Stop, List, Cancel, Check for Network; then a change.
    weston.Type({kTab, kTab, kTab, kTab, kEnter});
    std::string watching = Settled(weston, "wayland-watching");
    // As under X11: changes until a box comes.
    std::vector<Toplevel> toplevels = ToplevelsOnceABoxIsUp(protocol);
    ASSERT_TRUE(BoxIsUp(toplevels)) << "no message box";
    const std::string box = Settled(weston, "wayland-message-box");
    EXPECT_GT(DifferingPixels(watching, box), 5000) << "the box is not on the screen";
    // Toplevels are only ever added to the list: each is known by its place.
    const auto boxAt = static_cast<std::size_t>(Newest(toplevels, "Tarnwick") - toplevels.data());
    // Esc answers the box, which has the keyboard; back in the dialog, Esc
    // ends the program.
    toplevels = ToplevelsOnce(
        protocol, [&](const std::vector<Toplevel>& t) { return t[boxAt].focused; }, 10s);
    EXPECT_TRUE(toplevels[boxAt].focused) << "the box has not the keyboard";
    weston.Type({kEsc});
    toplevels = ToplevelsOnce(protocol,
                              [&](const std::vector<Toplevel>& t) { return t[boxAt].destroyed; });
    EXPECT_TRUE(toplevels[boxAt].destroyed) << "the box stayed";
    Settled(weston, "wayland-box-answered");
    AnswerEveryBox(weston, protocol);
    EXPECT_TRUE(ClickIntoTheDialog(weston, protocol, background));
    weston.Type({kEsc});
    EXPECT_EQ(program.WaitExit(60s), std::optional<int>(0));
    // The box was a toplevel whose parent is the dialog's.
    toplevels = ToplevelsAsked(protocol);
    ASSERT_GE(toplevels.size(), 2u);
    const Toplevel& dialog = toplevels.front();
    EXPECT_EQ(dialog.title, "Tarnwick");
    auto boxLevel = std::find_if(toplevels.begin() + 1, toplevels.end(),
                                 [](const Toplevel& t) { return t.title == "Tarnwick"; });
    ASSERT_NE(boxLevel, toplevels.end()) << "no second toplevel titled Tarnwick";
    EXPECT_EQ(boxLevel->parent, dialog.id);
  });
}

// Under Wayland, an About box opened while the watch's box is up does not
// cover it: the box goes above About (About becomes its parent), takes the
// keyboard, and Return answers it with About left open; About then takes
// its own keys, and the dialog after it.
TEST(EndToEndTest, UnderWaylandTheWatchsBoxGoesAboveAnAboutBoxOpenedAfterIt) {
  SKIP_UNLESS(SkipWithoutWeston);
  WhenShownUnderWeston([&](Weston& weston, const std::string& desktop, const std::string& shown,
                           const std::string& protocol, ChildProcess& program) {
    const QRect window = ChangedArea(desktop, shown);
    const QPoint background(window.left() + 20, window.bottom() - 15);
    auto aboutIsUp = [](const std::vector<Toplevel>& t) {
      return Newest(t, "About Tarnwick") != nullptr;
    };
    // From the default button: Cancel, Check for Network; then changes
    // until a box comes.
    weston.Type({kTab, kTab, kEnter});
    std::vector<Toplevel> toplevels = ToplevelsOnceABoxIsUp(protocol);
    ASSERT_TRUE(BoxIsUp(toplevels)) << "no message box";
    Settled(weston, "wayland-box-before-about");
    // About from the menu of the dialog's background (weston gives a
    // click on the dialog the keyboard to its last child, the box): a
    // right click, then Up to the last entry, and Return.
    auto menuShown = [&] {
      std::ifstream lines(protocol);
      int popups = 0;
      for (std::string line; std::getline(lines, line);) {
        popups += line.find(".get_popup(new id ") != std::string::npos;
      }
      return popups;
    };
    for (int attempt = 0; attempt < 5 && menuShown() == 0; ++attempt) {
      weston.Click(background, 273);
      ToplevelsOnce(protocol, [&](const std::vector<Toplevel>&) { return menuShown() > 0; }, 5s);
    }
    ASSERT_GT(menuShown(), 0) << "no menu at " << background.x() << "," << background.y();
    Settled(weston, "wayland-menu-over-box");
    weston.Type({kUp, kEnter});
    toplevels = ToplevelsOnce(protocol, aboutIsUp);
    const Toplevel* about = Newest(toplevels, "About Tarnwick");
    ASSERT_NE(about, nullptr) << "the menu opened no About box";
    // Toplevels are only ever added to the list: each is known by its place.
    const std::size_t aboutAt = static_cast<std::size_t>(about - toplevels.data());
    // The box stands above About and has the keyboard.
    auto boxAboveAbout = [&](const std::vector<Toplevel>& t) {
      const Toplevel* box = Newest(t, "Tarnwick");
      return box != nullptr && box->parent == t[aboutAt].id && box->focused;
    };
    toplevels = ToplevelsOnce(protocol, boxAboveAbout, 30s);
    Settled(weston, "wayland-box-above-about");
    const Toplevel* box = Newest(toplevels, "Tarnwick");
    ASSERT_NE(box, nullptr) << "the box went when About came";
    EXPECT_EQ(box->parent, toplevels[aboutAt].id) << "the box is not above About";
    EXPECT_TRUE(box->focused) << "the box has not the keyboard";
    const std::size_t boxAt = static_cast<std::size_t>(box - toplevels.data());
    // Return answers the box; About stays.
    weston.Type({kEnter});
    toplevels = ToplevelsOnce(protocol, [&](const std::vector<Toplevel>& t) {
      return t[boxAt].destroyed || t[aboutAt].destroyed;
    });
    EXPECT_TRUE(toplevels[boxAt].destroyed) << "Return did not answer the box";
    ASSERT_FALSE(toplevels[aboutAt].destroyed) << "Return went to About";
    AnswerEveryBox(weston, protocol);
    // About takes its keys, and then the dialog.
    toplevels = ToplevelsOnce(
        protocol, [&](const std::vector<Toplevel>& t) { return t[aboutAt].focused; }, 10s);
    weston.Type({kEsc});
    toplevels = ToplevelsOnce(protocol,
                              [&](const std::vector<Toplevel>& t) { return t[aboutAt].destroyed; });
    EXPECT_TRUE(toplevels[aboutAt].destroyed) << "About did not take Esc";
    EXPECT_TRUE(ClickIntoTheDialog(weston, protocol, background));
    weston.Type({kEsc});
    EXPECT_EQ(program.WaitExit(60s), std::optional<int>(0));
  });
}
#endif

}  // namespace
}  // namespace tarnwick::testing
