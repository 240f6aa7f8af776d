// SPDX-License-Identifier: MIT
// Write errors of the standard output.
#include "tools/tarnwick-cli/output.h"

#include <cerrno>
#include <cstring>

#include "tools/tarnwick-cli/exit_codes.h"

namespace tarnwick::cli {

int FinishOutput(std::ostream& out, std::ostream& err) {
  if (!out.good()) return OutputError(errno, err);  // an earlier write failed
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
