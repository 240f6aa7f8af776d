// SPDX-License-Identifier: MIT
// Whether Qt has a platform to show windows on, checked before the
// QApplication is made (which aborts the process when it finds none).
#pragma once

#include <functional>
#include <string>

namespace tarnwick::dialogs {

// The environment that decides the platform.
struct DisplayEnvironment {
  std::string platform;        // QT_QPA_PLATFORM or -platform: Qt's list, ';'-separated
  std::string display;         // DISPLAY or -display
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  bool waylandSocket = false;  // $XDG_RUNTIME_DIR/wayland-0 exists
};

DisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv);

// What was tried and why it cannot work; empty when some platform may work
// (one that needs no display, or a display that is named).
std::string MissingDisplay(const DisplayEnvironment& environment);

// The platform and display that Qt is about to try, for the one line, with
// control characters escaped (TerminalText).
std::string DescribeAttempt(const DisplayEnvironment& environment);

// The one line for a program that has no display to run on.
std::string NoDisplayLine(const std::string& program, const std::string& tried);

// Makes the QApplication in `construct`. If Qt finds no usable platform
// after all (a named display that does not answer), prints the one line
// instead of Qt's own fatal message and ends the process with status 1.
// Qt's other messages meanwhile are passed on once construction is done.
void ConstructGuarded(const std::string& program, const std::string& attempt,
                      const std::function<void()>& construct);

// From here on Qt's messages go on as before, but one that repeats the
// message before it is dropped: a display or compositor that goes away is
// reported by more than one of Qt's threads, and the user is told once.
void DropRepeatedMessages();

}  // namespace tarnwick::dialogs
