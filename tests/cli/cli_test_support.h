// SPDX-License-Identifier: MIT
// Snapshot files and runs of tarnwick-cli for the CLI tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/kernel/test_hooks.h"
#include "tests/support/json_schema.h"
#include "tests/support/scratch_directory.h"
#include "platform/sockets/provider.h"
#include "tools/tarnwick-cli/commands.h"

namespace tarnwick::test {

using testing::ScratchDirectory;

struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// Runs a subcommand in this process, then puts the kernel's provider back.
inline CommandRun RunInProcess(int (*command)(const cli::Arguments&, std::ostream&, std::ostream&),
                               const cli::Arguments& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = command(args, out, err);
  sockets::InstallProvider(nullptr);
  return {status, out.str(), err.str()};
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : bytes) {
    // High half first: 0x1F becomes "1f".
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

inline nlohmann::json SnapshotDocument(nlohmann::json results) {
  return {{"format", "tarnwick-snapshot"}, {"version", 1}, {"results", std::move(results)}};
}

}  // namespace tarnwick::test
