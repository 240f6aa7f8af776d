// SPDX-License-Identifier: MIT
// The dialog program's options, with Qt's passed on to Qt.
#include "platform/dialogs/command_line.h"

#include <array>
#include <string_view>

#include "platform/dialogs/terminal_text.h"

namespace tarnwick::dialogs {
namespace {

// Qt's options (QGuiApplication, QApplication and the X11 platform), with
// one dash or two: those that take a value (as the next argument, or after
// '=') and those that take none.
constexpr std::array<std::string_view, 17> kQtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry",
    "qwindowicon", "qwindowtitle",    "session",       "display",  "geometry",
    "style",    "stylesheet",         "name",          "title",    "visual",
    "qmljsdebugger", "qdevicepixelratio"};
// An attached value is not accepted for these: -sync passes, but -sync=1 ends as an unknown
// option.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                     "sync"};

// Exact, case-sensitive comparison; N lets the two tables differ in length.
template <std::size_t N>
bool Among(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view known : names) {
    if (name == known) return true;
  }
  return false;
}

// Builds the whole result, so a caller's return drops any help or version request read earlier.
CommandLine Refuse(const std::string& program, const std::string& what) {
  return {CommandLine::Action::kRefuse,
          program + ": " + what + "; '" + program + " --help' lists the options"};
}

}  // namespace

// Scans every argument before answering: of --help and --version the first one given wins, but a
// refusal anywhere overrides both. Qt's options are only checked and stepped over; argv is left
// unchanged.
CommandLine ReadCommandLine(const std::string& program, int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "-h" || argument == "--help") {
      if (line.action == CommandLine::Action::kRun) line.action = CommandLine::Action::kHelp;
      continue;
    }
    if (argument == "--version") {
      if (line.action == CommandLine::Action::kRun) line.action = CommandLine::Action::kVersion;
      continue;
    }
    // The length test comes first because both argument[0] and argument[1] are read below. An
    // empty argument and a lone "-" are refused here too.
    if (argument.size() < 2 || argument[0] != '-') {
      return Refuse(program, "unexpected argument '" + TerminalText(argument) + "'");
    }
    // -style and --style both give "style"; a bare "--" gives an empty name, which neither table
    // holds.
    std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
    const std::size_t equals = name.find('=');
    const bool valueAttached = equals != std::string_view::npos;
    if (valueAttached) name = name.substr(0, equals);
    if (Among(name, kQtOptionsWithValue)) {
      // The increment runs only when no value is attached, and steps over the next argument
      // unread: in "-title --help" the second word is the title, not a request for help.
      if (!valueAttached && ++i >= argc) {
        return Refuse(program, "option '" + TerminalText(argument) + "' needs a value");
      }
      continue;
    }
    if (!valueAttached && Among(name, kQtFlags)) continue;
    // Quotes the argument as typed, with its dashes and any "=value", not the shortened name.
    return Refuse(program, "unknown option '" + TerminalText(argument) + "'");
  }
  return line;
}

std::string HelpText(const std::string& program) {
  return "Usage: " + program +
         " [OPTION]...\n"
         "Shows the logical networks of this computer in a dialog, and announces\n"
         "their changes while it watches them.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "Qt's options for the display are taken as well, such as -platform NAME,\n"
         "-display DISPLAY and -reverse. For a terminal or a script, use tarnwick-cli.\n";
}

}  // namespace tarnwick::dialogs
