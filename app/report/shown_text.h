// SPDX-License-Identifier: MIT
// Texts of the provider as the dialog and tarnwick-cli show them: control
// characters escaped, and the report's lines only where the report ends
// them. One rule for both.
#pragma once

#include <string>
#include <string_view>

#include "app/report/network_report.h"

// How a backslash of the text is shown: doubled, so that no text can pass
// for an escape (tarnwick-cli, whose output scripts read), or once, as it
// is (the dialog, which people read).
enum class Backslash { kDoubled, kOnce };

// `utf8` with no control character left: ESC as \e, the other C0 controls
// and DEL as \xNN, C1 controls (U+0080 to U+009F) as \uNNNN, a byte that is
// no part of valid UTF-8 as \xNN, and a backslash as `backslash` says.
// Everything else is kept.
std::string ShownText(std::string_view utf8, Backslash backslash = Backslash::kDoubled);
// The same for UTF-16 (an unpaired surrogate shows as U+FFFD).
std::u16string ShownText(std::u16string_view text, Backslash backslash = Backslash::kDoubled);

// Appends the record's report lines (AppendBlobReport, which fills its
// name slots), each shown through ShownText and ended by `lineEnd`: a CR
// or LF inside one of its texts is shown escaped and starts no line.
void AppendShownBlobReport(NlaBlobInfo* record, std::string_view lineEnd, ReportText* report,
                           Backslash backslash = Backslash::kDoubled);

// The same for each record of the entry, in chain order, with the report's
// own line ends (CR LF).
void AppendShownEntryReport(const NetworkInfo& entry, ReportText* report, Backslash backslash);
