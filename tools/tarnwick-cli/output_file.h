// SPDX-License-Identifier: MIT
// The watch's --output file: the current listing as a whole document,
// replaced at start and after every change, for readers such as
// node_exporter's textfile collector that must never see half a file.
#pragma once

#include <ostream>
#include <string>

#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/prometheus.h"

namespace tarnwick::cli {

enum class OutputFormat { kJson, kPrometheus };

class OutputFile {
 public:
  OutputFile(std::string path, OutputFormat format) : path_(std::move(path)), format_(format) {}

  // Whether the file's directory is there: false after saying otherwise on
  // `err`. (A directory that is missing at start is a mistake to report at
  // once; one that cannot be written may become writable, and is retried.)
  bool CheckDirectory(std::ostream& err) const;

  // Replaces the file by the listing (with the watch's counters in the
  // Prometheus format), mode 0644 whatever the umask, so that a collector
  // running as another user reads it. A failure is said once on `err`, and
  // the next call tries again; the first success after failures says so.
  void Write(const Listing& listing, const WatchCounters& counters, std::ostream& err);

  // True while the last write failed.
  bool Failing() const { return failing_; }

 private:
  std::string path_;
  OutputFormat format_;
  bool failing_ = false;
};

}  // namespace tarnwick::cli
