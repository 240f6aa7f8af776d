// SPDX-License-Identifier: MIT
// Output that must reach its reader: a write error is a failure.
#pragma once

#include <ostream>

namespace tarnwick::cli {

// Flushes `out`. kExitOk, or kExitFailure after saying on `err` that the
// output cannot be written, and why.
int FinishOutput(std::ostream& out, std::ostream& err);

// The message for output that cannot be written (kExitFailure), with the
// cause as an errno value (0: none known); a reader that went away (EPIPE)
// gets no message and kExitReaderGone.
int OutputError(int cause, std::ostream& err);

}  // namespace tarnwick::cli
