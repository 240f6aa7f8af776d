// SPDX-License-Identifier: MIT
// Usage and the common error messages.
#include "tools/tarnwick-cli/commands.h"
#include "tools/tarnwick-cli/exit_codes.h"

namespace tarnwick::cli {

void PrintUsage(std::ostream& err) {
  err << "usage: tarnwick-cli list [--json] [--replay FILE]\n"
         "       tarnwick-cli record [--replay IN] FILE\n"
         "       tarnwick-cli watch [--json] [--count N] [--list]\n"
         "\n"
         "  list    the networks and the report, as the dialog shows them\n"
         "  record  save the networks the provider reports to a snapshot file\n"
         "  watch   print a line at every change of the networks, until Ctrl-C\n"
         "  --json      print one JSON object instead of the table\n"
         "  --replay F  use the networks of snapshot file F instead of the kernel's\n"
         "  --count N   watch: end after N changes\n"
         "  --list      watch: print the new listing after each change\n";
}

int UsageError(const std::string& problem, std::ostream& err) {
  err << "tarnwick-cli: " << problem << "\n";
  PrintUsage(err);
  return kExitBadInput;
}

int NoNetworkError(std::ostream& err) {
  err << "There is no logical network available on this system\n";
  return kExitFailure;
}

}  // namespace tarnwick::cli
