// SPDX-License-Identifier: MIT
// Checks for a usable Qt platform, turns Qt's fatal start-up error into
// one line and exit status 1, and drops Qt's repeated messages.
#include "platform/dialogs/display_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/dialogs/terminal_text.h"

namespace tarnwick::dialogs {
namespace {

// Works out from the environment and the command line whether Qt can open a window, then guards
// the start-up itself. CurrentDisplayEnvironment gathers the settings, an unset variable counting
// as an empty one. MissingDisplay judges them without contacting a display, and DescribeAttempt
// words them for the error line. While the callback of ConstructGuarded runs, HoldMessage reaches
// the caller's stack-held Guard through g_guard; the repeat filter has its own lasting state in
// g_repeats.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Tests for a prefix: rfind from position 0 can match only there, so "wayland-egl" passes and
// "xwayland" does not.
bool IsWayland(const std::string& name) { return name.rfind("wayland", 0) == 0; }

// Messages held back while the QApplication is made.
struct Guard {
  std::string program;
  std::string attempt;
  QtMessageHandler previous = nullptr;
  // Kept in order of arrival, which is the order of the replay.
  std::vector<std::pair<QtMsgType, QString>> messages;
};

Guard* g_guard = nullptr;  // main thread, during ConstructGuarded only

void HoldMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::string line = NoDisplayLine(g_guard->program, g_guard->attempt + ": Qt could not open it");
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    // _exit neither flushes stdio nor runs exit handlers or static destructors, so the line is
    // flushed first. Returning from here would let Qt go on to abort the process.
    std::fflush(stderr);
    _exit(1);
  }
  g_guard->messages.emplace_back(type, message);
}

// The last message passed on; shared by Qt's threads until the process
// ends, so never destroyed.
struct RepeatFilter {
  std::mutex mutex;
  QtMessageHandler next = nullptr;
  // False until the first message, so that an empty debug message arriving first is not taken for
  // a repeat of the initial values.
  bool any = false;
  QtMsgType lastType = QtDebugMsg;
  QString last;
};

RepeatFilter* g_repeats = nullptr;

void PassOnUnlessRepeated(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
  RepeatFilter& filter = *g_repeats;
  {
    // Covers only the comparison and the update, so other threads need not wait while a message is
    // written. Only neighbours are compared: A, A, B, A comes out as A, B, A.
    std::lock_guard<std::mutex> lock(filter.mutex);
    if (filter.any && type == filter.lastType && message == filter.last) return;
    filter.any = true;
    filter.lastType = type;
    filter.last = message;
  }
  if (filter.next != nullptr) {
    filter.next(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

void DropRepeatedMessages() {
  // A second installation would get PassOnUnlessRepeated back as its own next handler and call
  // itself without end.
  if (g_repeats != nullptr) return;
  g_repeats = new RepeatFilter();
  g_repeats->next = qInstallMessageHandler(PassOnUnlessRepeated);
}

DisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv) {
  DisplayEnvironment environment;
  environment.platform = Environment("QT_QPA_PLATFORM");
  environment.display = Environment("DISPLAY");
  environment.waylandDisplay = Environment("WAYLAND_DISPLAY");
  // Options override the environment, and the last of several wins. The bound leaves out an option
  // in final place, which has no value after it.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      environment.platform = argv[i + 1];
    } else if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0) {
      environment.display = argv[i + 1];
    }
  }
  std::string runtime = Environment("XDG_RUNTIME_DIR");
  struct stat status {};
  // A regular file or directory of that name does not count; it has to be a socket.
  environment.waylandSocket = !runtime.empty() &&
                              stat((runtime + "/wayland-0").c_str(), &status) == 0 &&
                              S_ISSOCK(status.st_mode);
  return environment;
}

// One entry that may work settles it with an empty result; reasons are reported only when every
// named entry fails. With no display of either kind, "xcb;wayland" gives both reasons, joined by a
// comma.
std::string MissingDisplay(const DisplayEnvironment& environment) {
  bool wayland = !environment.waylandDisplay.empty() || environment.waylandSocket;
  if (environment.platform.empty()) {
    // Qt's default: X11, or Wayland where the session is one.
    if (!environment.display.empty() || wayland) return {};
    return "DISPLAY and WAYLAND_DISPLAY: neither is set";
  }
  std::vector<std::string> reasons;
  std::istringstream list(environment.platform);
  for (std::string entry; std::getline(list, entry, ';');) {
    std::string name = entry.substr(0, entry.find(':'));  // past ':' are the platform's options
    // Empty entries give no reason, so a list such as ";;" ends at the "names no platform" answer.
    if (name.empty()) continue;
    if (name == "xcb") {
      if (!environment.display.empty()) return {};
      reasons.push_back("QT_QPA_PLATFORM=xcb: DISPLAY is not set");
    } else if (IsWayland(name)) {
      if (wayland) return {};
      reasons.push_back("QT_QPA_PLATFORM=" + TerminalText(name) + ": WAYLAND_DISPLAY is not set");
    } else {
      // offscreen, minimal, eglfs, vnc, ...: Qt decides.
      return {};
    }
  }
  if (reasons.empty()) return "QT_QPA_PLATFORM names no platform";
  std::string tried = reasons.front();
  for (std::size_t i = 1; i < reasons.size(); ++i) tried += ", " + reasons[i];
  return tried;
}

std::string NoDisplayLine(const std::string& program, const std::string& tried) {
  return program + ": no display to open the dialog on (tried " + tried +
         "); start it in a desktop session, or use tarnwick-cli in a terminal";
}

std::string DescribeAttempt(const DisplayEnvironment& environment) {
  std::vector<std::string> parts;
  // The values as they are set, but for what a terminal would act on.
  if (!environment.platform.empty()) {
    parts.push_back("QT_QPA_PLATFORM=" + TerminalText(environment.platform));
  }
  if (!environment.display.empty()) parts.push_back("DISPLAY=" + TerminalText(environment.display));
  // The socket is mentioned only when WAYLAND_DISPLAY gives no name.
  if (!environment.waylandDisplay.empty()) {
    parts.push_back("WAYLAND_DISPLAY=" + TerminalText(environment.waylandDisplay));
  } else if (environment.waylandSocket) {
    parts.push_back("wayland-0");
  }
  std::string text;
  // Platform "xcb" with display ":9" becomes "QT_QPA_PLATFORM=xcb DISPLAY=:9".
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text.empty() ? "the default platform" : text;
}

void ConstructGuarded(const std::string& program, const std::string& attempt,
                      const std::function<void()>& construct) {
  Guard guard;
  guard.program = program;
  guard.attempt = attempt;
  // Set before HoldMessage is installed and cleared after it is removed, because the handler uses
  // the pointer unchecked.
  g_guard = &guard;
  guard.previous = qInstallMessageHandler(HoldMessage);
  construct();
  qInstallMessageHandler(guard.previous);
  g_guard = nullptr;
  // Replayed only after the earlier handler is back, or the messages would be queued again. Each
  // gets an empty context, as only type and text were held.
  for (const auto& [type, message] : guard.messages) {
    QMessageLogContext context;
    if (guard.previous != nullptr) {
      guard.previous(type, context, message);
    } else {
      qt_message_output(type, context, message);
    }
  }
}

}  // namespace tarnwick::dialogs
