// SPDX-License-Identifier: MIT
// The watch's --output file: the current listing as a whole document,
// replaced at start, after every change and at every heartbeat, for readers
// such as node_exporter's textfile collector that must never see half a
// file, nor an old one without knowing it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/kernel/file_replace.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/prometheus.h"

namespace tarnwick::cli {

enum class OutputFormat { kJson, kPrometheus };

// How long a watch waits to write again after `failures` failed writes in
// a row: 1 s, 2 s, 4 s, ... at most 30 s.
std::chrono::seconds RetryDelay(int failures);

class OutputFile {
 public:
  OutputFile(std::string path, OutputFormat format, PrometheusOptions prometheus,
             std::chrono::seconds heartbeat)
      : path_(std::move(path)), format_(format), prometheus_(std::move(prometheus)),
        heartbeat_(heartbeat) {}

  // Opens the file's directory, refuses what is no regular file at its
  // name, takes the lock beside it (a second watch of the same file is
  // refused) and removes the temporaries of killed writers. False after
  // saying why in one line on `err`.
  bool Open(std::ostream& err);

  // The first content: false after saying why on `err` (a watch whose
  // file cannot be written at start ends, so that a service manager sees
  // it fail).
  bool Start(const Listing& listing, const WatchCounters& counters, std::ostream& err);

  // Replaces the file by the listing (with the watch's counters in the
  // Prometheus format), mode 0644 whatever the umask, so that a collector
  // running as another user reads it. A failure is said once on `err`, and
  // retried by KeepFresh; the first success after failures says so.
  void Write(const Listing& listing, const WatchCounters& counters, std::ostream& err);

  // Runs until Stop: writes the last content again at every heartbeat, so
  // that the file's age shows a stuck writer, and after a failure on the
  // RetryDelay schedule until a write succeeds.
  void KeepFresh(std::ostream& err);
  void Stop();

 private:
  std::string Text(const Listing& listing, const WatchCounters& counters) const;
  void WriteLocked(std::ostream& err);  // with mutex_ held

  std::string path_;
  OutputFormat format_;
  PrometheusOptions prometheus_;
  std::chrono::seconds heartbeat_;
  kernel::FileReplacer file_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string text_;  // the last content
  int failures_ = 0;  // failed writes in a row
  std::chrono::steady_clock::time_point lastAttempt_;
  unsigned long writes_ = 0;  // wakes KeepFresh when a change wrote
  bool stopped_ = false;
};

}  // namespace tarnwick::cli
