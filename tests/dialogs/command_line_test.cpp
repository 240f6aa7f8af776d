// SPDX-License-Identifier: MIT
// What the dialog program's arguments ask for: help, the version, a run
// with Qt's options, or one line that refuses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/command_line.h"
#include "platform/dialogs/entry_main.h"

namespace tarnwick::dialogs {
namespace {

using Action = CommandLine::Action;

// Each case goes through ReadCommandLine with a fresh argv and is checked on both the action and
// the exact refusal text.
TEST(CommandLineTest, TheProgramsOptionsAndQtsAreTakenAnythingElseIsRefusedInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    // Empty unless the action is kRefuse, so the accepted cases also prove that no message is left
    // behind.
    const char* refusal;
  };
  // The table fixes precedence: of --version and --help the first one given wins, but a bad
  // argument anywhere refuses the whole line, so --help followed by -x gives kRefuse.
  const Case cases[] = {
      {{}, Action::kRun, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"--version", "--help"}, Action::kVersion, ""},
      {{"-reverse", "-platform", "xcb", "--display", ":1", "-style=fusion"}, Action::kRun, ""},
      {{"-reverse", "--help"}, Action::kHelp, ""},
      {{"--frobnicate"}, Action::kRefuse,
       "tarnwick: unknown option '--frobnicate'; 'tarnwick --help' lists the options"},
      {{"--help", "-x"}, Action::kRefuse,
       "tarnwick: unknown option '-x'; 'tarnwick --help' lists the options"},
      {{"-reverse=1"}, Action::kRefuse,
       "tarnwick: unknown option '-reverse=1'; 'tarnwick --help' lists the options"},
      {{"-platform"}, Action::kRefuse,
       "tarnwick: option '-platform' needs a value; 'tarnwick --help' lists the options"},
      {{"extra"}, Action::kRefuse,
       "tarnwick: unexpected argument 'extra'; 'tarnwick --help' lists the options"},
      {{"-\x1b[2J"}, Action::kRefuse,
       "tarnwick: unknown option '-\\e[2J'; 'tarnwick --help' lists the options"},
  };
  for (const Case& c : cases) {
    // The program's name takes argv[0], so a case without arguments still passes a count of 1.
    std::vector<char*> argv{const_cast<char*>("tarnwick")};
    // The pointers lead into the case's own strings, which outlive the call.
    for (const std::string& argument : c.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    const CommandLine line = ReadCommandLine("tarnwick", static_cast<int>(argv.size()), argv.data());
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.refusal, c.refusal) << shown;
  }
}

// The program starts its early work (reading the networks) only for a run
// with windows; --help, --version and a refused argument start nothing.
TEST(CommandLineTest, OnlyARunStartsTheProgramsEarlyWork) {
  // Static, so the captureless lambda below can count in it.
  static int started = 0;
  const struct {
    std::vector<const char*> argv;
    int status;
  } cases[] = {
      {{"tarnwick", "--help"}, 0},
      {{"tarnwick", "--version"}, 0},
      {{"tarnwick", "--frobnicate"}, 2},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const char* argument : c.argv) argv.push_back(const_cast<char*>(argument));
    // The closing null is left out of the count, as for main: two arguments give argc 2 with
    // argv[2] null.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The output is captured only to keep it out of the test's log; the status is what counts.
    const int status = RunDialogProgram(static_cast<int>(c.argv.size()), argv.data(), [] { ++started; });
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.argv[1];
  }
  // The counter runs across all the cases, so a single start in one of them fails here.
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace tarnwick::dialogs
