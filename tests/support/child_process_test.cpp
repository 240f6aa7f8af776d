// SPDX-License-Identifier: MIT
// The harness's time limits: a hung step, and a hung namespace child, are
// killed with everything they started, and the test fails at once.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/netns.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file for a process id that a step writes, removed afterwards.
class PidFile {
 public:
  PidFile() {
    char pattern[] = "/tmp/tarnwick-pid-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    path_ = pattern;
  }
  ~PidFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  pid_t Read() const {
    pid_t pid = 0;
    std::ifstream(path_) >> pid;
    return pid;
  }

 private:
  std::string path_;
};

// True once the process has ended (gone, or a zombie left for its reaper).
bool Ended(pid_t pid) {
  for (auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    stat >> pidField >> name >> state;
    if (state == "Z") return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(StepLimit, AHungStepIsKilledWithWhatItStartedAndFails) {
  PidFile background;
  std::string output;
  const auto start = Clock::now();
  // The background sleep keeps the output pipe open, as a leftover helper
  // holding a test's output would.
  const int status =
      Shell("sleep 300 & echo $! >" + background.path() + "; sleep 300", &output, 1s);
  EXPECT_LT(Clock::now() - start, 20s);  // its limit, not the 300 s it would take
  EXPECT_EQ(status, -1);
  EXPECT_NE(output.find("killed with all it started"), std::string::npos) << output;
  ASSERT_GT(background.Read(), 0);
  EXPECT_TRUE(Ended(background.Read()));
}

// The child ends by its own alarm, killing what its steps started first
// (here a process that the step's shell left behind); or, with the alarm
// blocked, it is killed from outside a few seconds later, and the step it
// ran dies with it.
TEST(NamespaceLimit, AHungBodyFailsTheTestAndLeavesNothingRunning) {
  for (const bool blockAlarm : {false, true}) {
    SCOPED_TRACE(blockAlarm ? "alarm blocked" : "alarm");
    PidFile helper;
    const std::string step = blockAlarm ? "echo $$ >" + helper.path() + "; exec sleep 300"
                                        : "sleep 300 & echo $! >" + helper.path() + "; wait";
    ::testing::TestPartResultArray results;
    const auto start = Clock::now();
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      RunInNetworkNamespace(
          [&] {
            if (blockAlarm) {
              sigset_t alarm;
              sigemptyset(&alarm);
              sigaddset(&alarm, SIGALRM);
              sigprocmask(SIG_BLOCK, &alarm, nullptr);
            }
            ChildProcess sleeper({"/bin/sh", "-c", step});
            std::this_thread::sleep_for(300s);
          },
          1);
    }
    // Well short of the body's 300 s. The bound is loose because making the
    // namespace takes the kernel's rtnl lock, which another test flooding its
    // own namespace can hold for tens of seconds.
    EXPECT_LT(Clock::now() - start, 150s);
    ASSERT_EQ(results.size(), 1);
    if (results.GetTestPartResult(0).skipped()) GTEST_SKIP() << results.GetTestPartResult(0).message();
    EXPECT_TRUE(results.GetTestPartResult(0).fatally_failed());
    EXPECT_NE(std::string(results.GetTestPartResult(0).message())
                  .find(blockAlarm ? "killed with its process group" : "timed out"),
              std::string::npos)
        << results.GetTestPartResult(0).message();
    ASSERT_GT(helper.Read(), 0);
    EXPECT_TRUE(Ended(helper.Read()));
  }
}

}  // namespace
}  // namespace tarnwick::testing
