// SPDX-License-Identifier: MIT
// Formatting one report line.
#pragma once

#include "app/report/network_report.h"

// Formats one line printf-style and appends it to the report. A line that
// fits the 520-byte line buffer is formatted there; a longer one is
// formatted in a buffer as large as it needs, so nothing is cut.
[[gnu::format(printf, 2, 3)]] void AppendReportLine(ReportText* report, const char* format, ...);
