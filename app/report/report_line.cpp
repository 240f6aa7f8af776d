// SPDX-License-Identifier: MIT
// Formatting one report line.
#include "app/report/report_line.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Each line is formatted into a stack buffer first; when vsnprintf reports a length of 520 or
// more, it is formatted again in a heap buffer with room for the terminator. A formatting error
// appends nothing.
constexpr int kLineBufferSize = 520;

}  // namespace

void AppendReportLine(ReportText* report, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list retry;
  // The first vsnprintf consumes args, so the second needs its own copy.
  va_copy(retry, args);

  char line[kLineBufferSize];
  const int length = std::vsnprintf(line, sizeof line, format, args);
  if (length >= 0 && length < kLineBufferSize) {
    report->append(line, static_cast<std::size_t>(length));
  } else if (length >= kLineBufferSize) {
    std::string longLine(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(longLine.data(), longLine.size(), format, retry);
    report->append(longLine.data(), static_cast<std::size_t>(length));
  }

  va_end(retry);
  va_end(args);
}
