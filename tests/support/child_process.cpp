// SPDX-License-Identifier: MIT
// Child processes of tests in groups of their own, with bounded waits.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace tarnwick::testing {
namespace {

// The groups still running, readable from a signal handler.
constexpr int kSlots = 64;
// Starts programs in process groups of their own, captures their output through a pipe and ends
// them by killing the group. The constructor forks and enters the group in this table; WaitStatus
// and Reap signal the group, reap the program, then clear its slot and pid_. The signal has to
// come before the reaping, because an unreaped process keeps its id from being given to another. A
// pid_ of -1 afterwards makes further waits, Kill and the destructor leave the process alone.
std::atomic<pid_t> g_groups[kSlots];

void Register(pid_t group) {
  for (auto& slot : g_groups) {
    // A failed exchange overwrites this with the slot's current value, so it is set anew for each
    // slot.
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void Unregister(pid_t group) {
  for (auto& slot : g_groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

void KillChildProcessGroups() {
  for (auto& slot : g_groups) {
    // A negative id addresses the whole group. Free slots hold 0 and must be skipped, since kill
    // with 0 would signal the caller's own group.
    if (pid_t group = slot.load(); group > 0) kill(-group, SIGKILL);
  }
}

ChildProcess::ChildProcess(std::vector<std::string> argv, Capture capture, int descriptor3,
                           std::function<void()> beforeExec) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (capture != Capture::kNone && pipe2(pipeFds, O_CLOEXEC) != 0) return;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    // Dies with the thread that started it, should that end first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, no death signal will come. The changed parent
    // id reveals that case.
    if (getppid() != parent) _exit(126);
    if (pipeFds[1] >= 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      if (capture == Capture::kStdoutAndStderr) dup2(pipeFds[1], STDERR_FILENO);
    }
    if (descriptor3 >= 0) {
      if (descriptor3 == 3) {
        // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the
        // flag is cleared directly.
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(descriptor3, 3);
      }
    }
    if (beforeExec) beforeExec();
    execvp(args[0], args.data());
    _exit(127);
  }
  // While this process held the write end, ReadOutput would not see the end of the output.
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (pid_ < 0) {
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    return;
  }
  // Also here, so that the group exists before anything signals it.
  setpgid(pid_, pid_);
  Register(pid_);
  output_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Reap();
  if (output_ >= 0) close(output_);
}

bool ChildProcess::ReadOutput(std::string* text, std::chrono::milliseconds limit) {
  if (output_ < 0) return true;
  const auto deadline = Clock::now() + limit;
  char chunk[4096];
  for (;;) {
    pollfd ready{output_, POLLIN, 0};
    const int polled = poll(&ready, 1, MillisecondsLeft(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    text->append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<int> ChildProcess::WaitStatus(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Seen without reaping, so that the group id stays the program's while
    // what it left behind is killed.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 while the program still runs; the process id filled in
    // tells the two apart.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      break;
    }
    if (Clock::now() >= deadline) {
      Reap();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Unregister(pid_);
  pid_ = -1;
  return status;
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds limit) {
  const std::optional<int> status = WaitStatus(limit);
  if (!status) return std::nullopt;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

void ChildProcess::Kill() {
  if (pid_ > 0) Reap();
}

void ChildProcess::CloseOutput() {
  if (output_ >= 0) close(output_);
  output_ = -1;
}

void ChildProcess::Reap() {
  kill(-pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  Unregister(pid_);
  pid_ = -1;
}

}  // namespace tarnwick::testing
