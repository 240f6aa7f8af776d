// SPDX-License-Identifier: MIT
// The watch's --output file, replaced whole (kernel::ReplaceFile).
#include "tools/tarnwick-cli/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "platform/kernel/file_descriptor.h"
#include "platform/kernel/file_replace.h"
#include "tools/tarnwick-cli/json_writer.h"
#include "tools/tarnwick-cli/listing_json.h"

namespace tarnwick::cli {

// Keeps a file on disk in step with the listing. CheckDirectory only looks at the directory and
// changes nothing; Write builds the whole text in memory, as JSON or Prometheus text, and hands it
// to kernel::ReplaceFile in one piece. The outcome stays in failing_, which links one Write to the
// next.
bool OutputFile::CheckDirectory(std::ostream& err) const {
  const std::string directory = kernel::DirectoryOf(path_);
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) {
    err << "tarnwick-cli: " << path_ << ": its directory " << directory
        << " cannot be reached (" << kernel::ErrorText(errno) << ")\n";
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    err << "tarnwick-cli: " << path_ << ": " << directory << " is not a directory\n";
    return false;
  }
  return true;
}

void OutputFile::Write(const Listing& listing, const WatchCounters& counters, std::ostream& err) {
  std::string text;
  if (format_ == OutputFormat::kJson) {
    std::ostringstream document;
    {
      // The inner block ends the writer before the text is moved out of the stream it writes to.
      JsonWriter json(document, false);
      WriteListingJson(listing, json);
    }
    text = std::move(document).str() + "\n";
  } else {
    text = PrometheusText(listing, &counters);
  }
  const std::string why = kernel::ReplaceFile(path_, text, 0644);
  if (!why.empty()) {
    err << "tarnwick-cli: " << path_ << ": cannot be written (" << why
        << "); trying again at the next change\n";
  } else if (failing_) {
    err << "tarnwick-cli: " << path_ << ": written again\n";
  }
  err.flush();
  // Set last, because the branch above needs the previous outcome: success after a failure is
  // announced, success after success is silent.
  failing_ = !why.empty();
}

}  // namespace tarnwick::cli
