// SPDX-License-Identifier: MIT
// Programs that tests start: each in a process group of its own, every wait
// bounded, and the whole group killed when its time is up, so that a hung
// step fails its test at once and leaves nothing running behind it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// How long one external step of a test (a shell command, a tool, the
// program under test) may take before it is killed. Generous: the kernel's
// rtnetlink lock is shared by every namespace on the machine.
inline constexpr std::chrono::milliseconds kStepLimit{60000};

class ChildProcess {
 public:
  // What of the program's output goes to a pipe, for ReadOutput or
  // outputFd(); the rest is this process's.
  enum class Capture { kNone, kStdout, kStdoutAndStderr };

  // Starts argv[0], searched in PATH; `descriptor3`, when given, is the
  // program's descriptor 3; `beforeExec` runs in the child just before the
  // exec (async-signal-safe calls only). started() is false when it could
  // not be forked.
  explicit ChildProcess(std::vector<std::string> argv, Capture capture = Capture::kNone,
                        int descriptor3 = -1, std::function<void()> beforeExec = {});
  // Kills the group if the program still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int outputFd() const { return output_; }

  // Appends the captured output until every writer has closed it; false
  // when `limit` passes first.
  bool ReadOutput(std::string* text, std::chrono::milliseconds limit);
  // The wait status once the program has ended within `limit`, else none
  // (then the group is killed). Whatever the program left in its group is
  // killed when it ends.
  std::optional<int> WaitStatus(std::chrono::milliseconds limit);
  // As WaitStatus, as an exit code: 128 + the signal when one ended it.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  // SIGKILL to the whole group, then reaps the program.
  void Kill();
  // Closes this end of the captured output, as a reader that goes away.
  void CloseOutput();

 private:
  void Reap();

  pid_t pid_ = -1;
  int output_ = -1;
};

// Kills the group of every ChildProcess of this process that still runs.
// Async-signal-safe, for a timeout's signal handler.
void KillChildProcessGroups();

}  // namespace tarnwick::testing
