// SPDX-License-Identifier: MIT
// Memory running out inside a command: a message and status 1, not an abort.
#pragma once

#include <new>
#include <ostream>

#include "tools/tarnwick-cli/exit_codes.h"

namespace tarnwick::cli {

constexpr const char kOutOfMemoryMessage[] = "tarnwick-cli: out of memory\n";

// Runs `command` (returning an exit status) and turns a std::bad_alloc that
// leaves it into the message on `err` and kExitFailure.
template <typename Command>
int RunCatchingOutOfMemory(Command&& command, std::ostream& err) {
  try {
    return command();
  } catch (const std::bad_alloc&) {
    err << kOutOfMemoryMessage << std::flush;
    return kExitFailure;
  }
}

}  // namespace tarnwick::cli
