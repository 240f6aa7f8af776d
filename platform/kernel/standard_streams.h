// SPDX-License-Identifier: MIT
// Standard input, output and error that the parent left closed.
#pragma once

namespace tarnwick::kernel {

struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no descriptor the process opens later (a netlink socket) takes its number
// and gets what is meant for the stream. Says which were closed. Call it
// first thing in `main`.
ClosedStandardStreams FillClosedStandardStreams();

}  // namespace tarnwick::kernel
