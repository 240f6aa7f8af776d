// SPDX-License-Identifier: MIT
// tarnwick-cli's conventions as a program: options, help, version, exit
// statuses, write errors and network namespaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/cli/cli_test_support.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/netns.h"

namespace {

namespace test = tarnwick::test;
using nlohmann::json;

// Runs the built program from a shell and checks what a script would see: exit status, standard
// output and standard error. Most tests walk a table of command lines; the fixture's Shell fills
// in the program's path, sends both streams to scratch files and hands back their bytes. Listings
// come from a one-network snapshot given with --replay, while the last test makes kernel
// namespaces instead. Quoted puts text between single quotes for the shell and escapes nothing, so
// text with a single quote of its own would end the quoting early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class CliConventions : public testing::Test {
 protected:
  // Runs a shell command line; {CLI} stands for the program.
  test::CommandRun Shell(std::string line) {
    // The search restarts at the front after each replacement, so a line may name the program more
    // than once. It ends because the quoted path put in does not itself contain the marker.
    for (std::size_t at; (at = line.find("{CLI}")) != std::string::npos;) {
      line.replace(at, 5, Quoted(TARNWICK_CLI_PATH));
    }
#ifdef TARNWICK_APP_PATH
    // Only the first {APP} is replaced, and only in builds that define the application's path.
    if (const std::size_t at = line.find("{APP}"); at != std::string::npos) {
      line.replace(at, 5, Quoted(TARNWICK_APP_PATH));
    }
#endif
    // Both names are the same for every call, so a second run overwrites the first one's files;
    // the result therefore carries their contents, not their paths.
    const std::string out = scratch_.File("stdout");
    const std::string err = scratch_.File("stderr");
    // The parentheses make the outer redirections cover the whole line, pipes and lists included.
    // A redirection inside the line is applied later and wins: with "{CLI} list >&-" the program
    // really starts with descriptor 1 closed, and the stdout file stays empty.
    const std::string command = "(" + line + ") >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = tarnwick::testing::Shell(command);
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty
    // string.
    auto slurp = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return {status, slurp(out), slurp(err)};
  }

  // Writes a snapshot with one network and gives its path, not yet quoted for the shell. Calling
  // it again rewrites the same file.
  std::string Snapshot() {
    const json results = json::array({{{"name", "10.0.0.0/24"},
                                       {"comment", nullptr},
                                       {"context", nullptr},
                                       {"queryString", nullptr},
                                       {"blob", test::Hex(test::ConnectivityBlob(1, 2))}}});
    return scratch_.Write("snapshot.json", test::SnapshotDocument(results).dump());
  }

  // GoogleTest builds a new fixture for each test, so tests do not see each other's files.
  test::ScratchDirectory scratch_;
};

TEST_F(CliConventions, CommandLinesGiveTheirStatusAndSayWhy) {
  const std::string file = Quoted(Snapshot());
  const struct {
    std::string args;
    int status;
    std::string out;  // found in standard output
    std::string err;  // found in standard error
  } cases[] = {
      {"--help", 0, "usage: tarnwick-cli [OPTIONS] COMMAND", ""},
      {"-h", 0, "Exit status:", ""},
      {"help", 0, "usage: tarnwick-cli [OPTIONS] COMMAND", ""},
      {"help watch", 0, "usage: tarnwick-cli [OPTIONS] watch", ""},
      {"help help", 0, "usage: tarnwick-cli [OPTIONS] COMMAND", ""},
      {"help --help", 0, "usage: tarnwick-cli [OPTIONS] COMMAND", ""},
      {"list --help", 0, "usage: tarnwick-cli [OPTIONS] list", ""},
      {"record -h", 0, "usage: tarnwick-cli [OPTIONS] record", ""},
      {"watch --help", 0, "--count=N", ""},
      {"--version", 0, "tarnwick-cli 1.0.0.1\n", ""},
#ifdef TARNWICK_APP_PATH
      {"{APP} --version", 0, "tarnwick 1.0.0.1\n", ""},
#endif
      {"help bogus", 2, "", "unknown command 'bogus'"},
      {"--bogus list", 2, "", "unknown option '--bogus'"},
      {"list --json=yes", 2, "", "--json takes no value"},
      {"list --format=xml", 2, "", "--format is table, json or prometheus"},
      {"list -j --format prometheus", 2, "", "disagree"},
      {"list --replay", 2, "", "--replay needs a value"},
      {"watch --count", 2, "", "--count needs a value"},
      {"watch --count=0", 2, "", "positive number"},
      {"watch -c 3x", 2, "", "positive number"},
      {"watch --count 99999999999999999999999", 2, "", "is too large"},
      {"watch -p", 2, "", "unknown option '-p'"},
      {"watch -f xml", 2, "", "--format is text, json or prometheus, not 'xml'"},
      {"watch --format=prometheus", 2, "", "--format=prometheus needs --output"},
      {"watch --output t.prom", 2, "", "--output needs --format=json or prometheus"},
      {"watch -j -f prometheus -o t.prom", 2, "", "--json and --format disagree"},
      {"watch -f json -o t.json --list", 2, "", "--list is for the standard output"},
      {"watch -f prometheus -o /tarnwick-no-such-dir/t.prom", 1, "",
       "t.prom: its directory /tarnwick-no-such-dir cannot be opened: No such file"},
      {"watch --heartbeat 5", 2, "", "--heartbeat needs --output"},
      {"watch -f prometheus -o t.prom --heartbeat 0", 2, "", "--heartbeat needs a positive number"},
      {"watch -f prometheus -o t.prom --heartbeat 86401", 2, "", "--heartbeat 86401 is too long"},
      {"watch -f json -o t.json --label a=b", 2, "", "need --format=prometheus"},
      {"list --replay=" + file, 0, "10.0.0.0/24", ""},
      {"list -j --replay " + file, 0, "\"version\":1", ""},
      {"record --replay " + file + " -", 0, "\"format\": \"tarnwick-snapshot\"", ""},
      {"record - --replay " + file, 0, "\"name\": \"10.0.0.0/24\"", ""},
      {"watch extra --count 1", 2, "", "unexpected argument 'extra'"},
      {"record", 2, "", "tarnwick-cli: record: exactly one output file is needed ('-': "},
      // Refused before a socket can take descriptor 1 and get the listing.
      {"list --replay " + file + " >&-", 1, "", "tarnwick-cli: standard output is closed\n"},
      {"record --replay " + file + " - >&-", 1, "", "tarnwick-cli: standard output is closed\n"},
      {"--version >&-", 1, "", "tarnwick-cli: standard output is closed\n"},
      // A command that does not write there has no need of it.
      {"record --replay " + file + " " + Quoted(scratch_.File("kept.json")) + " >&-", 0, "", ""},
      {"-n tarnwick-test-no-such-namespace list", 1, "",
       "cannot open network namespace 'tarnwick-test-no-such-namespace': No such file"},
      {"list --netns ../../proc/1/ns/net", 1, "", "is not a network namespace name"},
  };
  for (const auto& c : cases) {
    const test::CommandRun run = Shell(c.args.starts_with("{APP}") ? c.args : "{CLI} " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args << "\n" << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << "\n" << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.out, "") << c.args;
    }
  }
}

// tarnwick.conf and the options over it: a bad file or value is one line
// naming file, line and key, and status 2; --no-probe needs no file.
TEST_F(CliConventions, ABadConnectivityConfigurationIsOneLineAndStatusTwo) {
  const std::string file = Quoted(Snapshot());
  const std::string xdg = scratch_.File("xdg");
  const std::string conf = xdg + "/tarnwick/tarnwick.conf";
  ASSERT_EQ(tarnwick::testing::Shell("mkdir -p " + Quoted(xdg + "/tarnwick")), 0);
  const struct {
    std::string conf;  // the user's tarnwick.conf
    std::string args;
    int status;
    std::string err;  // standard error, whole
  } cases[] = {
      {"[connectivity]\ninterval = soon\n", "list --replay " + file, 2,
       "tarnwick-cli: " + conf + ":2: interval: \"soon\" is not a whole number of seconds\n"},
      {"[connectivity]\nuri = gopher://x/\n", "--probe-uri=http://ok.example/ list --replay " + file, 2,
       "tarnwick-cli: " + conf + ":2: uri: \"gopher://x/\" is not an http:// or https:// URI\n"},
      {"[connectivity]\nuri = gopher://x/\n", "list --no-probe --replay " + file, 0, ""},
      {"[connectivity]\nuri = http://ok.example/\n", "list --replay " + file, 0, ""},
      {"", "list --probe-uri=ftp://x/ --replay " + file, 2,
       "tarnwick-cli: list: --probe-uri: \"ftp://x/\" is not an http:// or https:// URI\n"},
      {"", "list --probe-uri=http://x/ --no-probe --replay " + file, 2,
       "tarnwick-cli: --probe-uri and --no-probe exclude each other\n"},
      // libcurl's URL parser reads the URI when the file is read.
      {"[connectivity]\nuri = http://host:99999/\n", "list --replay " + file, 2,
       "tarnwick-cli: " + conf + ":2: uri: \"http://host:99999/\" has a bad port (a number from 1 to 65535)\n"},
      {"[connectivity]\nuri = http://user:secret@host/\n", "list --replay " + file, 2,
       "tarnwick-cli: " + conf + ":2: uri: \"http://user:secret@host/\" holds credentials "
       "(USER:PASSWORD@): a check would send them through every network's link, captive portals included\n"},
      // Bytes of the command line are shown escaped and cut.
      {"", "list --probe-uri=$(printf 'http://a/\\033]0;x\\007') --replay " + file, 2,
       "tarnwick-cli: list: --probe-uri: \"http://a/\\x1b]0;x\\x07\" holds a space or control character\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(conf) << c.conf;
    const test::CommandRun run =
        Shell("XDG_CONFIG_HOME=" + Quoted(xdg) + " {CLI} " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << c.args;
    } else {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.err) << c.args;
    }
  }
  // A 100 KB value of escape sequences: a line of a few hundred bytes.
  const test::CommandRun run =
      Shell("{CLI} list --format=\"$(printf '\\033[2J%.0s' $(seq 25000))\" --replay " + file);
  EXPECT_EQ(run.status, 2);
  const std::string line = run.err.substr(0, run.err.find('\n'));
  EXPECT_EQ(line.rfind("tarnwick-cli: list: --format is table, json or prometheus, not '\\x1b[2J", 0), 0u)
      << line.substr(0, 200);
  EXPECT_LT(line.size(), 1000u);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

// Output that cannot be written is a failure, whatever SIGPIPE does.
TEST_F(CliConventions, OutputThatCannotBeWrittenExitsWithStatusOne) {
  const std::string file = Quoted(Snapshot());
  const std::string status = Quoted(scratch_.File("status"));
  // Writes to /dev/full fail with "No space left on device", so every row must notice the error,
  // the short help text as well as the listings.
  const struct {
    std::string line;
    std::string err;
  } cases[] = {
      {"{CLI} list --replay " + file + " >/dev/full", "No space left on device"},
      {"{CLI} list --json --replay " + file + " >/dev/full", "No space left on device"},
      {"{CLI} record --replay " + file + " - >/dev/full", "No space left on device"},
      {"{CLI} --help >/dev/full", "No space left on device"},
  };
  for (const auto& c : cases) {
    test::CommandRun run = Shell(c.line);
    EXPECT_EQ(run.status, 1) << c.line;
    EXPECT_NE(run.err.find("tarnwick-cli: cannot write the output: " + c.err), std::string::npos)
        << c.line << "\n" << run.err;
  }
}

// A reader that goes away before the write (`list | head -1` with a long
// listing) ends the program quietly with one status, 141, as SIGPIPE would,
// whether SIGPIPE is ignored or not.
TEST_F(CliConventions, AReaderThatGoesAwayEndsItQuietlyWith141) {
  const std::string replay = " --replay " + Quoted(Snapshot());
  const std::string status = Quoted(scratch_.File("status"));
  // An ignored signal stays ignored across exec, so the second round starts the program with
  // SIGPIPE ignored: there the write returns an error instead of ending the process.
  for (const std::string trap : {"", "trap '' PIPE; "}) {
    for (const std::string& command :
         {"list" + replay, "list --json" + replay, "record -" + replay, std::string("--help")}) {
      // The reader, true, exits at once and the sleep gives it time to, so the program writes to a
      // pipe nobody reads. The pipeline's own status is that of true, hence the echo into a file.
      // The expected 141 is 128 plus 13, the number of SIGPIPE.
      const test::CommandRun run =
          Shell("(" + trap + "sleep 0.3; {CLI} " + command + "; echo $? >" + status + ") | true");
      std::ifstream in(scratch_.File("status"));
      // Stays -1 if the status file is missing or empty, which cannot be mistaken for an exit
      // status.
      int exited = -1;
      in >> exited;
      EXPECT_EQ(exited, 141) << trap << command;
      EXPECT_EQ(run.err, "") << trap << command;
    }
  }
}

// -n enters a named namespace, as ip -n does; without the right to, it says so.
TEST_F(CliConventions, NetnsListsANamedNamespaceAndSaysWhenItMayNotEnter) {
  // Root may make these namespaces directly; another user first needs a user namespace in which it
  // is mapped to root.
  const std::string unshare =
      geteuid() == 0 ? "unshare --mount --net" : "unshare --user --map-root-user --mount --net";
  // Tries the namespaces with a command that does nothing, so a machine that forbids them skips
  // the test instead of failing it.
  if (tarnwick::testing::Shell(unshare + " true") != 0) {
    GTEST_SKIP() << "cannot make namespaces (neither root nor user namespaces)";
  }
  // A private /run with /run/netns/t, a namespace of its own with a network.
  const std::string setup =
      "mount -t tmpfs none /run && mkdir /run/netns && touch /run/netns/t && "
      "unshare --net sh -c 'mount --bind /proc/self/ns/net /run/netns/t && "
      "ip link add d0 type veth peer name d1 && ip link set d0 up && ip link set d1 up && "
      "ip addr add 10.9.9.1/24 dev d0'";
  // The first listing runs with the rights needed to enter t and must succeed. The second runs in
  // a further user namespace, which has no rights over t, and must be refused.
  std::string script = setup + " && {CLI} -n t list --json && " +
                       "unshare --user --map-root-user {CLI} list --netns=t";
  // Shell replaces markers only in its own command line, not in a script file, so both are filled
  // in here; each call takes the first one left.
  script.replace(script.find("{CLI}"), 5, Quoted(TARNWICK_CLI_PATH));
  script.replace(script.find("{CLI}"), 5, Quoted(TARNWICK_CLI_PATH));
  const test::CommandRun run = Shell(unshare + " sh -e " + Quoted(scratch_.Write("netns.sh", script)));
  // The refused second listing is the script's last command and gives it status 1. A broken setup
  // could also end with 1, so the output checks below are what show that the first listing ran.
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string listing = run.out.substr(0, run.out.find('\n'));
  EXPECT_NE(listing.find("\"name\":\"10.9.9.0/24\""), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("tarnwick-cli: cannot enter network namespace 't': Operation not "
                         "permitted"),
            std::string::npos)
      << run.err;
}

}  // namespace
