// SPDX-License-Identifier: MIT
// The real program on an X server of its own (Xvfb), in a network
// namespace of its own, driven with xdotool: its window, a List press with
// Enter, Esc, and closing while a watch's message box is open. Screenshots
// go to the build folder's tests/e2e/artifacts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/netns.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A child process; killed if still running when the object goes.
class Process {
 public:
  explicit Process(std::vector<std::string> argv, int outputFd = -1) {
    pid_ = fork();
    if (pid_ == 0) {
      if (outputFd >= 0) {
        dup2(outputFd, 3);
      }
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit status once the process has ended within the time, else none.
  std::optional<int> WaitExit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Xvfb on a display it picks itself.
class XServer {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-dpi",
                                 "96", "-nolisten", "tcp"},
        fds[1]);
    close(fds[1]);
    char buffer[16] = {};
    ssize_t length = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (length <= 0) return false;
    // Not ":" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) inside operator+.
    display_ = std::string(":").append(Trim(buffer));
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }

 private:
  std::unique_ptr<Process> server_;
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

std::string WaitForWindow(const std::string& pattern, const std::string& except = "") {
  for (int i = 0; i < 500; ++i) {
    for (const std::string& id : Windows(pattern)) {
      if (id != except && Output("xdotool getwindowname " + id) != "") return id;
    }
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

void Keys(const std::string& window, const std::string& keys) {
  Output("xdotool windowfocus --sync " + window + " key --delay 50 " + keys);
}

std::string Screenshot(const std::string& window, const std::string& name) {
  std::string path = std::string(TARNWICK_E2E_ARTIFACTS) + "/" + name + ".png";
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

// The real program on an X server of its own, with its main window found.
struct RunningTarnwick {
  XServer x;
  std::unique_ptr<Process> program;
  std::string window;

  // False when the server cannot start or no window titled Tarnwick shows.
  bool Start() {
    if (!x.Start()) return false;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    SuppressPlatformLeaks();
    program = std::make_unique<Process>(std::vector<std::string>{TARNWICK});
    window = WaitForWindow("^Tarnwick$");
    return !window.empty();
  }
};

void SkipWithoutTools() {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) {
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    }
  }
}

// Pixels that differ between two screenshots of the same window.
int DifferingPixels(const std::string& a, const std::string& b) {
  QImage first(QString::fromStdString(a));
  QImage second(QString::fromStdString(b));
  if (first.isNull() || first.size() != second.size()) return -1;
  int count = 0;
  for (int y = 0; y < first.height(); ++y) {
    for (int x = 0; x < first.width(); ++x) count += first.pixel(x, y) != second.pixel(x, y);
  }
  return count;
}

TEST(EndToEndTest, TheWindowListsOnEnterAndEscEndsTheProgram) {
  SkipWithoutTools();
  std::string expectedSize = Output(std::string("QT_QPA_PLATFORM=offscreen ") + TARNWICK_DIALOG_SIZE);
  expectedSize = expectedSize.substr(expectedSize.find_last_of('\n') + 1);  // past Qt's notes
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start()) << "no X server, or no window titled Tarnwick";
    const std::string& window = tarnwick.window;
    Process& program = *tarnwick.program;
    EXPECT_EQ(Output("xdotool getwindowname " + window), "Tarnwick");
    auto [width, height] = Size(window);
    EXPECT_EQ(std::to_string(width) + " " + std::to_string(height), expectedSize);
    std::this_thread::sleep_for(300ms);
    std::string empty = Screenshot(window, "main-dialog");
    Keys(window, "Return");
    std::this_thread::sleep_for(700ms);
    std::string listed = Screenshot(window, "main-dialog-listed");
    // The rows and the report fill the view and the pane.
    EXPECT_GT(DifferingPixels(empty, listed), 2000);
    Keys(window, "Escape");
    EXPECT_EQ(program.WaitExit(10s), std::optional<int>(0));
  });
}

TEST(EndToEndTest, ClosingWhileTheWatchsBoxIsOpenEndsTheProgramAtOnce) {
  SkipWithoutTools();
  RunInNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetworks());
    RunningTarnwick tarnwick;
    ASSERT_TRUE(tarnwick.Start()) << "no X server, or no window titled Tarnwick";
    const std::string& window = tarnwick.window;
    Process& program = *tarnwick.program;
    // Tab order: List, Cancel, Check for Network.
    Keys(window, "Tab Tab Return");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(Sh({"ip link set wb down"}));
    std::string box = WaitForWindow("^tarnwick$", window);
    ASSERT_FALSE(box.empty()) << "no message box";
    Screenshot(box, "apc-message-box");
    Keys(window, "Escape");
    EXPECT_EQ(program.WaitExit(10s), std::optional<int>(0));
  });
}

}  // namespace
}  // namespace tarnwick::testing
