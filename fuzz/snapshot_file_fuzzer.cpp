// SPDX-License-Identifier: MIT
// Arbitrary text as a snapshot file: refused with a reason or parsed, never
// a crash; what parses formats and parses back to the same results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/replay/snapshot_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<tarnwick::sockets::NetworkResult> results;
  std::string error;
  if (!tarnwick::replay::ParseSnapshot(text, &results, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<tarnwick::sockets::NetworkResult> again;
  std::string formatted;
  if (!tarnwick::replay::FormatSnapshot(results, &formatted) ||
      !tarnwick::replay::ParseSnapshot(formatted, &again, &error) || again != results) {
    std::abort();
  }
  return 0;
}
