// SPDX-License-Identifier: MIT
#include "tests/support/netns.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace tarnwick::testing {
namespace {

// Runs a test body in a forked child with its own network namespace and turns the child's end into
// the calling test's result. The exit status carries the verdict, and a pipe carries the reason
// for a skip. The parent reads the pipe until it closes or the deadline passes, waits for the
// child to end, kills what is left in its process group, reaps it, and then maps the status to
// pass, skip or failure. The shell and sysctl helpers start from the calling process, so they act
// on the namespace it is in.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSkipped = 77;
constexpr int kExitNoNamespace = 78;

// How long past its own timeout a namespace child may take to end before
// it is killed from outside.
constexpr auto kKillGrace = std::chrono::seconds(5);

// How long making the namespace may take: the kernel's rtnl lock, which
// another test flooding its own namespace can hold for tens of seconds.
constexpr auto kEnterLimit = std::chrono::seconds(120);

// The child's first byte on the report pipe once it is in its namespace
// with its alarm set; the parent's deadline counts from there, as the
// alarm does.
constexpr char kEntered = '\x01';

// The text goes out in a single write, and a short write counts as failure: the id map files under
// /proc take their whole content in one write. Nothing is created, so the path must exist.
bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

void Report(int fd, const std::string& text) {
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
}

// In the child: enters a fresh network namespace; false with a reason.
bool EnterNamespace(std::string* reason) {
  if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0) return true;
  const std::string rootError = geteuid() == 0 ? std::strerror(errno) : "not root";
  // Read before the unshare: inside the new user namespace the ids are unmapped until the map
  // files are written, and the old values would no longer be seen.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    *reason = "cannot make a network namespace (unshare(CLONE_NEWNET): " + rootError +
              "; in a user namespace: " + std::strerror(errno) + ")";
    return false;
  }
  // The order matters: the kernel refuses an unprivileged gid_map until setgroups is denied. Each
  // map covers one id, so a caller with id 1000 writes "0 1000 1" and becomes root inside.
  if (!WriteFile("/proc/self/setgroups", "deny") ||
      !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    *reason = std::string("cannot map root in the user namespace: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The child's timeout: whatever it started goes first, then the child ends
// by the alarm as before, so the parent reports a timeout.
void OnAlarm(int) {
  KillChildProcessGroups();
  // The signal is blocked while its handler runs, so the raised one stays pending and ends the
  // child by the default action once the handler returns.
  signal(SIGALRM, SIG_DFL);
  raise(SIGALRM);
}

[[noreturn]] void RunChild(const std::function<void()>& body, int reportFd, unsigned timeout) {
  // A group of its own, which the parent kills once the child has ended.
  setpgid(0, 0);
  std::string reason;
  if (!EnterNamespace(&reason)) {
    Report(reportFd, reason);
    _exit(kExitNoNamespace);
  }
  // `ip` lives in sbin, which a user's PATH often lacks.
  const char* path = std::getenv("PATH");
  setenv("PATH", (std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str(), 1);
  signal(SIGALRM, OnAlarm);
  alarm(timeout);
  Report(reportFd, std::string(1, kEntered));
  body();
  const bool failed = ::testing::Test::HasFailure();
  const bool skipped = ::testing::Test::IsSkipped();
  if (skipped && !failed) {
    std::string why;
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
      if (result->GetTestPartResult(i).skipped()) why += result->GetTestPartResult(i).message();
    }
    Report(reportFd, why.empty() ? "skipped in the network namespace" : why);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(failed ? kExitFailed : skipped ? kExitSkipped : kExitPassed);
}

}  // namespace

void RunInNetworkNamespace(const std::function<void()>& body, unsigned timeoutSeconds) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    close(fds[0]);
    RunChild(body, fds[1], timeoutSeconds);
  }
  close(fds[1]);
  setpgid(child, child);
  // Until the child is in its namespace, the time that may take; then its
  // alarm's, with a grace.
  auto deadline = std::chrono::steady_clock::now() + kEnterLimit;
  bool entered = false;
  auto millisecondsLeft = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };
  std::string message;
  char chunk[512];
  for (;;) {
    pollfd ready{fds[0], POLLIN, 0};
    const int polled = poll(&ready, 1, millisecondsLeft());
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got > 0) {
      std::size_t from = 0;
      if (!entered && chunk[0] == kEntered) {
        entered = true;
        from = 1;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds) + kKillGrace;
      }
      message.append(chunk + from, static_cast<std::size_t>(got) - from);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  // Seen ended without reaping it, so that its group id cannot be taken
  // by another process while what the child left in it is killed.
  bool killed = false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child) {
      break;
    }
    if (millisecondsLeft() == 0 && !killed) {
      kill(-child, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed && !entered) {
    FAIL() << "the test's namespace child could not make its namespace in "
           << kEnterLimit.count() << " s and was killed with its process group";
  }
  if (killed) {
    FAIL() << "the test's namespace child outlived its " << timeoutSeconds
           << " s alarm and was killed with its process group";
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    FAIL() << "the test's namespace child was killed by signal " << signal
           << (signal == SIGALRM ? " (timed out)" : "");
  }
  switch (WEXITSTATUS(status)) {
    case kExitPassed:
      return;
    case kExitSkipped:
    case kExitNoNamespace:
      GTEST_SKIP() << message;
    default:
      FAIL() << "the test failed in its network namespace (failures above)";
  }
}

int Shell(const std::string& command, std::string* output, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess shell({"/bin/sh", "-c", command}, ChildProcess::Capture::kStdoutAndStderr);
  if (!shell.started()) return -1;
  std::string text;
  std::optional<int> status;
  if (shell.ReadOutput(&text, limit)) {
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Its output has closed, so it is ending: a moment at least.
    status = shell.WaitStatus(std::max(limit - used, std::chrono::milliseconds(1000)));
  } else {
    shell.Kill();
  }
  if (!status) {
    text += "\n(killed with all it started: still running after " +
            std::to_string(limit.count()) + " ms)\n";
  }
  if (output) *output = std::move(text);
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

::testing::AssertionResult Sh(std::initializer_list<std::string> commands,
                              std::chrono::milliseconds limit) {
  // Stops at the first failure. Each command gets a shell of its own, so a cd or a variable set in
  // one is gone in the next.
  for (const std::string& command : commands) {
    std::string output;
    const int status = Shell(command, &output, limit);
    if (status != 0) {
      return ::testing::AssertionFailure()
             << "`" << command << "` exited with " << status << ": " << output;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SetSysctl(const std::string& name, const std::string& value) {
  std::string path = "/proc/sys/" + name;
  for (std::size_t i = std::string("/proc/sys/").size(); i < path.size(); ++i) {
    if (path[i] == '.') path[i] = '/';
  }
  if (!WriteFile(path, value)) {
    return ::testing::AssertionFailure() << "cannot write " << path << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tarnwick::testing
