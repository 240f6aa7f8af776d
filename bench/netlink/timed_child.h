// SPDX-License-Identifier: MIT
// A child process whose standard output lines are timestamped as they
// arrive (`ip monitor`, `tarnwick-cli watch`), with the CPU time and the
// memory of the child read from /proc, so that two watchers of the same
// events can be measured side by side.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Nanoseconds every thread of `pid` has run so far (schedstat's first
// field of each task).
inline long long ProcessCpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return 0;
  long long total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  closedir(dir);
  return total;
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1: unknown.
inline long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

class TimedChild {
 public:
  TimedChild() = default;
  TimedChild(const TimedChild&) = delete;
  TimedChild& operator=(const TimedChild&) = delete;
  ~TimedChild() { Stop(); }

  bool Start(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    if (pid_ < 0) return false;
    reader_ = std::thread([this] { Read(); });
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    reader_.join();
    close(fd_);
  }

  pid_t Pid() const { return pid_; }
  long long CpuNs() const { return ProcessCpuNs(pid_); }

  std::size_t Lines() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

  // The first line from number `from` on that contains `text`, waited
  // for up to `limit`; its time and number.
  bool Find(std::size_t from, const std::string& text, Clock::time_point* at,
            std::chrono::milliseconds limit = std::chrono::seconds(10),
            std::size_t* number = nullptr) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].second.find(text) != std::string::npos) {
          *at = lines_[i].first;
          if (number) *number = i;
          return true;
        }
      }
      return false;
    });
  }

  // Waits until no line has come for `quiet` (at most `limit`).
  void WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (Clock::now() < deadline) {
      const std::size_t seen = lines_.size();
      changed_.wait_for(lock, quiet, [&] { return lines_.size() != seen; });
      if (lines_.size() == seen) return;
    }
  }

  std::string Line(std::size_t number) {
    std::lock_guard lock(mutex_);
    return number < lines_.size() ? lines_[number].second : std::string();
  }

 private:
  void Read() {
    std::string partial;
    char chunk[65536];
    for (;;) {
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got <= 0) return;
      const auto now = Clock::now();
      partial.append(chunk, static_cast<std::size_t>(got));
      std::size_t end;
      std::lock_guard lock(mutex_);
      while ((end = partial.find('\n')) != std::string::npos) {
        lines_.emplace_back(now, partial.substr(0, end));
        partial.erase(0, end + 1);
      }
      changed_.notify_all();
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
};

}  // namespace bench
