// SPDX-License-Identifier: MIT
// Write errors of the standard output.
#include "tools/tarnwick-cli/output.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "tools/tarnwick-cli/exit_codes.h"

namespace tarnwick::cli {

namespace {
// Turns the state of an output stream into an exit status. The flag is set at the start of the
// process; RequireOpenOutput reads it before a command writes, FinishOutput flushes afterwards,
// and OutputError picks the message and status for a failure.
std::atomic<bool> g_standardOutputClosed{false};
}

void NoteStandardOutputClosed() { g_standardOutputClosed = true; }

int RequireOpenOutput(const std::ostream& out, std::ostream& err) {
  // Compared by address: the flag concerns std::cout only, so any other stream passes.
  if (&out != &std::cout || !g_standardOutputClosed) return kExitOk;
  err << "tarnwick-cli: standard output is closed\n";
  return kExitFailure;
}

int FinishOutput(std::ostream& out, std::ostream& err) {
  if (const int status = RequireOpenOutput(out, err); status != kExitOk) return status;
  if (!out.good()) return OutputError(errno, err);  // an earlier write failed
  // Cleared so that a flush failing without an errno reports no cause, not a stale one.
  errno = 0;
  out.flush();
  if (out.good()) return kExitOk;
  return OutputError(errno, err);
}

int OutputError(int cause, std::ostream& err) {
  if (cause == EPIPE) return kExitReaderGone;  // nobody reads: nothing to say
  err << "tarnwick-cli: cannot write the output";
  if (cause != 0) err << ": " << std::strerror(cause);
  err << "\n";
  return kExitFailure;
}

}  // namespace tarnwick::cli
