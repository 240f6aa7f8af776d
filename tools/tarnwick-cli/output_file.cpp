// SPDX-License-Identifier: MIT
// The watch's --output file, replaced whole (kernel::FileReplacer), and
// written again on a schedule.
#include "tools/tarnwick-cli/output_file.h"

#include <algorithm>
#include <sstream>

#include "tools/tarnwick-cli/json_writer.h"
#include "tools/tarnwick-cli/listing_json.h"

namespace tarnwick::cli {

namespace {

// Keeps a file equal to the latest listing, with KeepFresh meant to run on a thread of its own
// beside the caller of Write. Open comes first, then Start, whose attempt time is where KeepFresh
// begins counting. The text, failure count, attempt time, write count and stop flag are shared
// under mutex_.
constexpr std::chrono::seconds kMaxRetryDelay{30};
// A temporary older than this is no live writer's: a write takes far less.
constexpr std::chrono::seconds kStaleTemporaryAge{60};

}  // namespace

// Doubles from 1 s: 2 failures give 2 s, 5 give 16 s, and 6 give 32 s, cut to 30 s. Larger counts
// return early, which also bounds the shift.
std::chrono::seconds RetryDelay(int failures) {
  if (failures <= 1) return std::chrono::seconds(1);
  if (failures > 6) return kMaxRetryDelay;
  return std::min(kMaxRetryDelay, std::chrono::seconds(1L << (failures - 1)));
}

bool OutputFile::Open(std::ostream& err) {
  std::string why = file_.Open(path_);
  if (why.empty()) why = file_.Lock();
  if (!why.empty()) {
    err << "tarnwick-cli: " << path_ << ": " << why << "\n";
    return false;
  }
  file_.RemoveStaleTemporaries(kStaleTemporaryAge);
  return true;
}

std::string OutputFile::Text(const Listing& listing, const WatchCounters& counters) const {
  if (format_ == OutputFormat::kPrometheus) return PrometheusText(listing, &counters, prometheus_);
  std::ostringstream document;
  {
    JsonWriter json(document, false);
    WriteListingJson(listing, json);
  }
  return std::move(document).str() + "\n";
}

bool OutputFile::Start(const Listing& listing, const WatchCounters& counters, std::ostream& err) {
  // Made before the lock is taken, so that formatting does not hold up KeepFresh.
  std::string text = Text(listing, counters);
  const std::lock_guard lock(mutex_);
  text_ = std::move(text);
  lastAttempt_ = std::chrono::steady_clock::now();
  if (const std::string why = file_.Replace(text_, 0644); !why.empty()) {
    err << "tarnwick-cli: " << path_ << ": cannot be written (" << why << ")\n";
    return false;
  }
  return true;
}

void OutputFile::Write(const Listing& listing, const WatchCounters& counters, std::ostream& err) {
  std::string text = Text(listing, counters);
  const std::lock_guard lock(mutex_);
  text_ = std::move(text);
  WriteLocked(err);
  ++writes_;
  wake_.notify_all();
}

void OutputFile::WriteLocked(std::ostream& err) {
  lastAttempt_ = std::chrono::steady_clock::now();
  const std::string why = file_.Replace(text_, 0644);
  if (!why.empty()) {
    // Only the first failure in a row is reported; the count then sets the retry delay.
    if (failures_ == 0) {
      err << "tarnwick-cli: " << path_ << ": cannot be written (" << why
          << "); trying again, at most " << kMaxRetryDelay.count() << " s apart\n";
    }
    ++failures_;
  } else if (failures_ > 0) {
    err << "tarnwick-cli: " << path_ << ": written again\n";
    failures_ = 0;
  }
  err.flush();
}

void OutputFile::KeepFresh(std::ostream& err) {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    const auto next = lastAttempt_ + (failures_ > 0 ? RetryDelay(failures_) : heartbeat_);
    const unsigned long seen = writes_;
    // True means a stop or a newer write, so the deadline is worked out afresh; false means the
    // time ran out and the last text is due again. Comparing writes_ with seen keeps a spurious
    // wake from counting as either.
    if (wake_.wait_until(lock, next, [&] { return stopped_ || writes_ != seen; })) continue;
    WriteLocked(err);
  }
}

void OutputFile::Stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  wake_.notify_all();
}

}  // namespace tarnwick::cli
