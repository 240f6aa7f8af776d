// SPDX-License-Identifier: MIT
// Output that must reach its reader: a write error is a failure.
#pragma once

#include <ostream>

namespace tarnwick::cli {

// Noted by main when standard output was closed at the start (its
// descriptor then holds /dev/null, so that nothing else takes it).
void NoteStandardOutputClosed();

// kExitOk, or kExitFailure after saying so on `err` when `out` is the
// standard output and that was closed. A command that writes there asks
// before it does anything else.
int RequireOpenOutput(const std::ostream& out, std::ostream& err);

// Flushes `out`. kExitOk, or kExitFailure after saying on `err` that the
// output cannot be written (or is closed), and why.
int FinishOutput(std::ostream& out, std::ostream& err);

// The message for output that cannot be written (kExitFailure), with the
// cause as an errno value (0: none known); a reader that went away (EPIPE)
// gets no message and kExitReaderGone.
int OutputError(int cause, std::ostream& err);

}  // namespace tarnwick::cli
