// SPDX-License-Identifier: MIT
// Which environments give the program a platform to start on, and what the
// one line says when none does.
#include <gtest/gtest.h>

#include "platform/dialogs/display_check.h"

namespace tarnwick::dialogs {
namespace {

TEST(DisplayCheckTest, APlatformIsUsableWhenItsDisplayIsNamedOrItNeedsNone) {
  struct Case {
    DisplayEnvironment environment;
    const char* missing;  // empty: usable
  };
  // One usable entry in a semicolon-separated platform list is enough: with DISPLAY set,
  // "wayland;xcb" passes through xcb. If none is usable, the reasons are joined in list order.
  // Options after a colon do not change the platform, and wayland-egl needs what wayland needs.
  const Case cases[] = {
      {{"", ":0", "", false}, ""},
      {{"", "", "wayland-1", false}, ""},
      {{"", "", "", true}, ""},  // the default Wayland socket
      {{"", "", "", false}, "DISPLAY and WAYLAND_DISPLAY: neither is set"},
      {{"offscreen", "", "", false}, ""},
      {{"minimal", "", "", false}, ""},
      {{"xcb", ":1", "", false}, ""},
      {{"xcb", "", "wayland-0", false}, "QT_QPA_PLATFORM=xcb: DISPLAY is not set"},
      {{"wayland", "", "", true}, ""},
      {{"wayland-egl", ":0", "", false}, "QT_QPA_PLATFORM=wayland-egl: WAYLAND_DISPLAY is not set"},
      {{"wayland;xcb", ":0", "", false}, ""},
      {{"xcb:nograb;offscreen", "", "", false}, ""},
      {{"wayland;xcb", "", "", false},
       "QT_QPA_PLATFORM=wayland: WAYLAND_DISPLAY is not set, QT_QPA_PLATFORM=xcb: DISPLAY is not "
       "set"},
      {{";", "", "", false}, "QT_QPA_PLATFORM names no platform"},
  };
  for (const Case& c : cases) {
    // An empty result means usable, so the same comparison covers both outcomes.
    EXPECT_EQ(MissingDisplay(c.environment), c.missing)
        << "platform '" << c.environment.platform << "', DISPLAY '" << c.environment.display
        << "', WAYLAND_DISPLAY '" << c.environment.waylandDisplay << "'";
  }
}

TEST(DisplayCheckTest, TheArgumentsNameThePlatformAndTheDisplayBeforeTheEnvironment) {
  // Both variables get values that differ from the arguments' ones, so a result of wayland or :7
  // would show that the environment had won.
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  setenv("DISPLAY", ":7", 1);
  const char* args[] = {"tarnwick", "-platform", "xcb", "-display", ":9"};
  DisplayEnvironment environment =
      CurrentDisplayEnvironment(5, const_cast<char**>(args));
  // The environment belongs to the whole process, so it is cleared before the checks and later
  // tests do not inherit these values.
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  EXPECT_EQ(environment.platform, "xcb");
  EXPECT_EQ(environment.display, ":9");
  // An environment with nothing set supplies the reason that NoDisplayLine puts in parentheses.
  EXPECT_EQ(NoDisplayLine("tarnwick", MissingDisplay({})),
            "tarnwick: no display to open the dialog on (tried DISPLAY and WAYLAND_DISPLAY: "
            "neither is set); start it in a desktop session, or use tarnwick-cli in a terminal");
}

// The values shown in the one line reach the terminal with their control
// characters escaped, as tarnwick-cli escapes them.
TEST(DisplayCheckTest, TheAttemptShowsTheEnvironmentEscaped) {
  EXPECT_EQ(DescribeAttempt({"xcb\x1b]0;", ":0\x1b[2J\x07\xc2\x9b\xff\\x", "", false}),
            R"(QT_QPA_PLATFORM=xcb\e]0; DISPLAY=:0\e[2J\x07\u009b\xff\\x)");
  // The escaped line feed keeps the message on one line.
  EXPECT_EQ(MissingDisplay({"wayland\x0a", "", "", false}),
            R"(QT_QPA_PLATFORM=wayland\x0a: WAYLAND_DISPLAY is not set)");
}

}  // namespace
}  // namespace tarnwick::dialogs
