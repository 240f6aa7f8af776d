// SPDX-License-Identifier: MIT
// The [connectivity] section: what a file sets, every kind of bad file or
// value named by file, line and key, and which file is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/connectivity/connectivity_config.h"

namespace tarnwick::connectivity {
namespace {

// Blanks around a key and its value are trimmed, while the space inside "OK done" is kept. The
// unknown key under [main] is no error, and the uri under [other] does not replace the one already
// read.
TEST(ConnectivityConfig, ReadsTheSectionAndLeavesOthersAlone) {
  std::string error;
  const auto config = ParseConnectivityConfig(
      "# checks\n[main]\nwhatever = 1\n\n[connectivity]\n  uri = https://check.example/a?b  \n"
      "response=OK done\ninterval = 60\n; short\ntimeout=3\n[other]\nuri = x\n",
      "t.conf", &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->uri, "https://check.example/a?b");
  EXPECT_EQ(config->response, "OK done");
  EXPECT_EQ(config->interval, std::chrono::seconds(60));
  EXPECT_EQ(config->timeout, std::chrono::seconds(3));
  EXPECT_TRUE(config->enabled());

  // An empty text is a valid configuration: without a uri checks are off, and the interval and
  // timeout take their defaults of 300 and 10 seconds.
  const auto defaults = ParseConnectivityConfig("", "t.conf", &error);
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->enabled());
  EXPECT_EQ(defaults->interval, std::chrono::seconds(300));
  EXPECT_EQ(defaults->timeout, std::chrono::seconds(10));
  // An interval of 0 is accepted and switches checks off even though a uri is given, so enabled()
  // depends on both values.
  const auto zero = ParseConnectivityConfig("[connectivity]\nuri=http://a/\ninterval=0\n", "t", &error);
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->enabled());
}

TEST(ConnectivityConfig, ABadLineIsNamedByFileLineAndKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"[connectivity]\nuri = ftp://a/\n", "/e/t.conf:2: uri: \"ftp://a/\" is not an http:// or https:// URI"},
      {"[connectivity]\nuri = http:///x\n", "/e/t.conf:2: uri: \"http:///x\" names no host"},
      {"[connectivity]\nuri = http://a/b c\n", "/e/t.conf:2: uri: \"http://a/b c\" holds a space or control character"},
      {"[connectivity]\n\ninterval = 5m\n", "/e/t.conf:3: interval: \"5m\" is not a whole number of seconds"},
      {"[connectivity]\ninterval = -1\n", "/e/t.conf:2: interval: \"-1\" is out of range (0 to 604800 seconds)"},
      {"[connectivity]\ntimeout = 0\n", "/e/t.conf:2: timeout: \"0\" is out of range (1 to 300 seconds)"},
      {"[connectivity]\ntimeout =\n", "/e/t.conf:2: timeout: \"\" is not a whole number of seconds"},
      {"[connectivity]\nurl = http://a/\n", "/e/t.conf:2: url: unknown key (known: uri, response, interval, timeout)"},
      {"[connectivity]\nuri=http://a/\nuri=http://b/\n", "/e/t.conf:3: uri: given twice"},
      {"uri = http://a/\n", "/e/t.conf:1: uri: a key before any [section]"},
      {"[connectivity\n", "/e/t.conf:1: a section header must end with ']'"},
      {"[connectivity]\njust words\n", "/e/t.conf:2: expected KEY = VALUE, a [section] or a # comment"},
      // What the URL parser refuses, and what would go to every link.
      {"[connectivity]\nuri = http://host:99999/\n", "/e/t.conf:2: uri: \"http://host:99999/\" has a bad port (a number from 1 to 65535)"},
      {"[connectivity]\nuri = http://host:0/\n", "/e/t.conf:2: uri: \"http://host:0/\" has a bad port (a number from 1 to 65535)"},
      {"[connectivity]\nuri = http://[zz]/check\n", "/e/t.conf:2: uri: \"http://[zz]/check\" has a bad IPv6 address"},
      {"[connectivity]\nuri = http://a/%00\n", "/e/t.conf:2: uri: \"http://a/%00\" percent-encodes a control character"},
      {"[connectivity]\nuri = http://a/%zz\n", "/e/t.conf:2: uri: \"http://a/%zz\" holds a '%' that is no percent-encoding (%XX)"},
      {"[connectivity]\nuri = http://user:secret@host/\n", "/e/t.conf:2: uri: \"http://user:secret@host/\" holds credentials (USER:PASSWORD@): a check would send them through every network's link, captive portals included"},
      {"[connectivity]\nuri = http://user@host/\n", "/e/t.conf:2: uri: \"http://user@host/\" holds credentials (USER:PASSWORD@): a check would send them through every network's link, captive portals included"},
      {"[connectivity]\nuri = http://h\xc3\xa9/\n", "/e/t.conf:2: uri: \"http://h\\xc3\\xa9/\" holds a byte outside ASCII (percent-encode it)"},
      {"[connectivity]\nuri = http://a/\x1b[31m\n", "/e/t.conf:2: uri: \"http://a/\\x1b[31m\" holds a space or control character"},
      {"[connectivity]\ntimeout = 1\n[connectivity]\n", "/e/t.conf:3: a second [connectivity] section (the first is at line 1)"},
      {"[connectivity]\nresponse = \xff\xfe\n", "/e/t.conf:2: a line that is not UTF-8 text"},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    EXPECT_FALSE(ParseConnectivityConfig(text, "/e/t.conf", &error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so it needs a writable array and not a
    // string literal.
    char dir[] = "/tmp/tarnwick-conf-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    root_ = dir;
    std::filesystem::create_directories(root_ + "/xdg/tarnwick");
    std::filesystem::create_directories(root_ + "/etc");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Write(const std::string& relative, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next load. Writing an existing file replaces its contents.
    std::ofstream(root_ + "/" + relative) << text;
  }
  ConfigLocations Where() const { return {root_ + "/xdg/tarnwick/tarnwick.conf", root_ + "/etc/tarnwick.conf"}; }
  std::string root_;
};

// Outside bytes in a message are escaped and cut: a huge URI is named by
// its length alone, a huge bad value shows its first few hundred bytes.
TEST(ConnectivityConfig, OutsideBytesInAMessageAreEscapedAndCut) {
  std::string error;
  const std::string longUri = "http://a/" + std::string(100000, 'x');
  EXPECT_FALSE(ParseConnectivityConfig("[connectivity]\nuri = " + longUri + "\n", "t", &error));
  EXPECT_EQ(error, "t:2: uri: is longer than 2048 bytes");
  const std::string value = "\x1b]0;owned\x07" + std::string(100000, '9');
  EXPECT_FALSE(ParseConnectivityConfig("[connectivity]\ninterval = " + value + "\n", "t", &error));
  EXPECT_LT(error.size(), 300u) << error;
  EXPECT_EQ(error.rfind("t:2: interval: \"\\x1b]0;owned\\x0799", 0), 0u) << error;
  EXPECT_NE(error.find("...\" is not a whole number"), std::string::npos) << error;
  EXPECT_EQ(error.find('\x1b'), std::string::npos);
  EXPECT_FALSE(ParseConnectivityConfig("[connectivity]\nresponse = " + std::string(2000, 'r') + "\n", "t", &error));
  EXPECT_EQ(error, "t:2: response: is longer than 1024 bytes");
}

TEST_F(ConfigFiles, TheUsersFileWinsWholeAndAMissingOneIsNoError) {
  std::string error;
  auto config = LoadConnectivityConfig(Where(), &error);
  ASSERT_TRUE(config) << error;
  EXPECT_FALSE(config->enabled());

  Write("etc/tarnwick.conf", "[connectivity]\nuri=http://system/\ninterval=30\n");
  config = LoadConnectivityConfig(Where(), &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->uri, "http://system/");

  Write("xdg/tarnwick/tarnwick.conf", "[connectivity]\nuri=http://user/\n");
  config = LoadConnectivityConfig(Where(), &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->uri, "http://user/");
  EXPECT_EQ(config->interval, std::chrono::seconds(300));

  // A directory where the file should be cannot be read: said, not skipped.
  std::filesystem::remove(root_ + "/xdg/tarnwick/tarnwick.conf");
  std::filesystem::create_directory(root_ + "/xdg/tarnwick/tarnwick.conf");
  EXPECT_FALSE(LoadConnectivityConfig(Where(), &error));
  EXPECT_EQ(error, root_ + "/xdg/tarnwick/tarnwick.conf: cannot read: not a regular file");
  // Its name is shown escaped, as in every other message about the file.
  std::filesystem::create_directories(root_ + "/e\x1b[31m/tarnwick.conf");
  EXPECT_FALSE(LoadConnectivityConfig({root_ + "/e\x1b[31m/tarnwick.conf", ""}, &error));
  EXPECT_EQ(error, root_ + "/e\\x1b[31m/tarnwick.conf: cannot read: not a regular file");
}

TEST_F(ConfigFiles, LocationsFollowXdgConfigHomeThenHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  // A later setenv may invalidate what getenv returned, so the values are copied before the first
  // change.
  const std::string xdg = savedXdg ? savedXdg : "";
  const std::string home = savedHome ? savedHome : "";
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  setenv("HOME", "/h/me", 1);
  EXPECT_EQ(DefaultConfigLocations().userFile, "/x/conf/tarnwick/tarnwick.conf");
  EXPECT_EQ(DefaultConfigLocations().systemFile, "/etc/tarnwick/tarnwick.conf");
  // A relative XDG_CONFIG_HOME is ignored, and the path is built from HOME as if the variable were
  // unset.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(DefaultConfigLocations().userFile, "/h/me/.config/tarnwick/tarnwick.conf");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultConfigLocations().userFile, "/h/me/.config/tarnwick/tarnwick.conf");
  // The environment belongs to the whole process, so it is put back for later tests. The checks
  // above are EXPECTs, which let the test reach this point after a failure. XDG_CONFIG_HOME is
  // already unset here and needs setting only if it had a value.
  if (savedXdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  if (!savedHome) unsetenv("HOME");
}

}  // namespace
}  // namespace tarnwick::connectivity
