// SPDX-License-Identifier: MIT
// tarnwick-cli list and record, run in-process and as a program.
#include <gtest/gtest.h>
#include <algorithm>
#include <unistd.h>

#include "platform/replay/snapshot_file.h"
#include "tests/cli/cli_test_support.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_provider.h"

namespace {

namespace test = tarnwick::test;
namespace cli = tarnwick::cli;
using nlohmann::json;

// Four networks: two blobs (the row shows the last one's cells) and two
// prefixes, no name, no blob, and an empty blob.
json FourNetworks() {
  // Chain joins an interface blob and a connectivity blob into one field, and Hex writes the bytes
  // in the text form a snapshot file holds. The connectivity blob comes last, so the row's cells
  // come from it: Type is 0, not the interface blob's 6.
  const std::string twoBlobs = test::Hex(
      test::Chain({test::InterfaceBlob(6, 1000000, "eth0"), test::ConnectivityBlob(1, 2)}));
  // Order matters here: the bad-file test changes results[0] by index and relies on that entry
  // having both a name and a blob. Only the first entry has a prefixes key; the rest leave it out
  // and are expected to list an empty array. A null blob and an empty one are both expected to
  // give no blobs.
  return json::array({
      {{"name", "10.0.0.0/24"},
       {"comment", "eth0"},
       {"context", nullptr},
       {"queryString", nullptr},
       {"blob", twoBlobs},
       {"prefixes", {"10.0.0.0/24", "2001:db8::/64"}}},
      {{"name", nullptr},
       {"comment", nullptr},
       {"context", nullptr},
       {"queryString", nullptr},
       {"blob", test::Hex(test::IcsBlob(1, 71, 2, u"H\u00F6st", u"wlan0"))}},
      {{"name", "Unidentified network (d\u00FCmmy)"},
       {"comment", "d\u00FCmmy"},
       {"context", "c"},
       {"queryString", "q"},
       {"blob", nullptr}},
      {{"name", "empty"},
       {"comment", nullptr},
       {"context", nullptr},
       {"queryString", nullptr},
       {"blob", ""}},
  });
}

// Three blobs feed this text, with header types Interface, Connectivity and ICS; the two networks
// without blobs add no line. Each line ends in a space and CRLF, which the JSON listing keeps and
// the table drops. The machine name, given as UTF-16 in the blob, comes out as the UTF-8 bytes C3
// B6 for its second letter.
const char kFourNetworksReport[] =
    "Internet Connection = false \r\n"
    "ICS State = 0 \r\n"
    "Interface Adapter Name = eth0 \r\n"
    "NLA Header Type = Interface \r\n"
    "Speed = 1000000 \r\n"
    "Type = 6 \r\n"
    "Connectivity Type = Managed Network \r\n"
    "Internet Connection = true \r\n"
    "ICS State = 0 \r\n"
    "NLA Header Type = Connectivity \r\n"
    "Speed = 0 \r\n"
    "Type = 0 \r\n"
    "Connectivity Type = Managed Network \r\n"
    "Internet Connection = false \r\n"
    "ICS Adapter Name = wlan0 \r\n"
    "ICS State = 2 \r\n"
    "Machine Name = H\xC3\xB6st \r\n"
    "NLA Header Type = ICS \r\n"
    "Speed = 1 \r\n"
    "Type = 71 \r\n";

class CliTest : public testing::Test {
 protected:
  // Injected failures outlive the call that sets them up, so they are dropped here too: a test
  // that leaves early through an ASSERT must not pass one on to the next test.
  void TearDown() override { tarnwick::kernel::ClearInjectedFailures(); }

  // Writes the file on each call and returns its path, so a test can put the call straight into an
  // argument list. Repeated calls in one test rewrite the same four.json.
  std::string FourNetworksFile() {
    return scratch_.Write("four.json", test::SnapshotDocument(FourNetworks()).dump());
  }

  // googletest builds a new fixture object for each test, so files written through this member
  // belong to one test.
  test::ScratchDirectory scratch_;
};

TEST_F(CliTest, ListJsonGivesTheRowsAndTheReportAsTheDialogShowsThem) {
  const test::CommandRun run =
      test::RunInProcess(cli::RunListCommand, {"--replay", FourNetworksFile(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const json none = nullptr;
  // The whole document is compared, so a new or missing key fails the test. The row's type is a
  // string taken from the last blob, while interfaces and fields carry numbers. The second network
  // has an ICS blob but no connectivity blob, so its connectivity and internet stay null although
  // its status is filled in. Row and blob lists are spelled json::array because nlohmann would
  // otherwise have to guess from the braces whether a list is an array or an object.
  const json expected = {
      {"version", 1},
      {"networks",
       json::array({
           {{"name", "10.0.0.0/24"},
            {"status", "Internet is available"},
            {"type", "0"},
            {"interfaces", json::array({{{"name", "eth0"}, {"type", 6}, {"speed", 1000000}}})},
            {"connectivity", "managed"},
            {"internet", true},
            {"prefixes", {"10.0.0.0/24", "2001:db8::/64"}},
            {"blobs",
             json::array({{{"type", "interface"},
                           {"headerType", 1},
                           {"fields",
                            {{"interfaceType", 6}, {"speed", 1000000}, {"adapterName", "eth0"}}}},
                          {{"type", "connectivity"},
                           {"headerType", 3},
                           {"fields", {{"connectivity", 1}, {"internet", 2}}}}})}},
           {{"name", nullptr},
            {"status", "Internet is not available"},
            {"type", "71"},
            {"interfaces", json::array()},
            {"connectivity", nullptr},
            {"internet", nullptr},
            {"prefixes", json::array()},
            {"blobs", json::array({{{"type", "ics"},
                                    {"headerType", 4},
                                    {"fields",
                                     {{"speed", 1},
                                      {"interfaceType", 71},
                                      {"state", 2},
                                      {"machineName", "H\u00F6st"},
                                      {"sharedAdapterName", "wlan0"}}}}})}},
           {{"name", "Unidentified network (d\u00FCmmy)"},
            {"status", ""},
            {"type", ""},
            {"interfaces", json::array()},
            {"connectivity", nullptr},
            {"internet", nullptr},
            {"prefixes", json::array()},
            {"blobs", json::array()}},
           {{"name", "empty"},
            {"status", ""},
            {"type", ""},
            {"interfaces", json::array()},
            {"connectivity", nullptr},
            {"internet", nullptr},
            {"prefixes", json::array()},
            {"blobs", json::array()}},
       })},
      {"report", kFourNetworksReport},
  };
  // Compact: one line.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
  // The raw text is checked against the schema, and an empty result means no errors were found.
  EXPECT_EQ(test::SchemaErrors(run.out), "");
  // Comparing parsed values leaves key order and spacing free.
  EXPECT_EQ(json::parse(run.out), expected);
}

TEST_F(CliTest, ListTableShowsTheRowsThenTheReport) {
  const test::CommandRun run =
      test::RunInProcess(cli::RunListCommand, {"--replay", FourNetworksFile()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The first blank line ends the table, and the + 2 keeps both newlines in the compared part.
  // Column one is 28 wide, the length of the third name in characters; its UTF-8 form has 29
  // bytes, so padding by bytes would shift the columns. Column two is 25 wide, from "Internet is
  // not available". A missing name leaves blanks, and rows with empty cells carry no trailing
  // spaces.
  EXPECT_EQ(run.out.substr(0, run.out.find("\n\n") + 2),
            "Available Networks            Internet Status            Type\n"
            "----------------------------  -------------------------  ----\n"
            "10.0.0.0/24                   Internet is available      0\n"
            "                              Internet is not available  71\n"
            "Unidentified network (d\xC3\xBCmmy)\n"
            "empty\n"
            "\n");
  // On a terminal the report has plain newlines, so the shared constant is stripped of its
  // carriage returns before the comparison.
  std::string report = kFourNetworksReport;
  std::erase(report, '\r');
  // Everything after the blank line must be the report, with nothing following it.
  EXPECT_EQ(run.out.substr(run.out.find("\n\n") + 2), report);
}

TEST_F(CliTest, RecordedSnapshotReplaysToTheSameListing) {
  const std::string in = FourNetworksFile();
  const std::string out = scratch_.File("recorded.json");

  // With --replay, record reads its networks from a file instead of the system, which makes the
  // input known; the last argument is the file to write.
  const test::CommandRun record = test::RunInProcess(cli::RunRecordCommand, {"--replay", in, out});
  ASSERT_EQ(record.status, 0) << record.err;

  std::vector<tarnwick::sockets::NetworkResult> original;
  std::vector<tarnwick::sockets::NetworkResult> recorded;
  std::string error;
  // Both files go through the same loader, so the comparison is between decoded results and does
  // not depend on how the JSON text is laid out.
  ASSERT_TRUE(tarnwick::replay::LoadSnapshotFile(in, &original, &error)) << error;
  ASSERT_TRUE(tarnwick::replay::LoadSnapshotFile(out, &recorded, &error)) << error;
  // This covers what a listing cannot show: comment, context and queryString are in the snapshot
  // but have no key in the list output.
  EXPECT_EQ(recorded, original);

  const test::CommandRun first =
      test::RunInProcess(cli::RunListCommand, {"--json", "--replay", in});
  const test::CommandRun second =
      test::RunInProcess(cli::RunListCommand, {"--json", "--replay", out});
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(second.status, 0);
  // The output is compared as text, so key order and formatting must match too.
  EXPECT_EQ(second.out, first.out);
}

TEST_F(CliTest, NoNetworksGiveAnEmptyListing) {
  const std::string file =
      scratch_.Write("none.json", test::SnapshotDocument(json::array()).dump());
  const test::CommandRun run =
      test::RunInProcess(cli::RunListCommand, {"--json", "--replay", file});
  ASSERT_EQ(run.status, 0);
  // Finding nothing is a success, and the keys stay present with empty values, so a reader of the
  // JSON need not test for them.
  EXPECT_EQ(json::parse(run.out),
            json({{"version", 1}, {"networks", json::array()}, {"report", ""}}));
}

// When the socket library or the lookup cannot be started.
TEST_F(CliTest, FailedStartIsReportedWithExitStatusOne) {
  // Each of the two start calls is made to fail under each of the two commands. The record flag
  // says whether the command also needs an output path.
  const struct {
    const char* function;
    int (*command)(const cli::Arguments&, std::ostream&, std::ostream&);
    bool record;
  } cases[] = {
      {"WSAStartup", cli::RunListCommand, false},
      {"WSALookupServiceBeginW", cli::RunListCommand, false},
      {"WSAStartup", cli::RunRecordCommand, true},
      {"WSALookupServiceBeginW", cli::RunRecordCommand, true},
  };
  for (const auto& c : cases) {
    cli::Arguments args;
    // The string_view makes this a comparison of text; two const char pointers would be compared
    // by address.
    if (c.function == std::string_view("WSAStartup")) {
      // The snapshot given here is a good one, so the injected error is the only reason for the
      // command to fail.
      tarnwick::kernel::FailNextCalls(c.function, WSASYSNOTREADY);
      args = {"--replay", FourNetworksFile()};
    } else {
      // The lookup fails in the provider, which a replay would replace.
      auto provider = std::make_shared<tarnwick::testing::ScriptedProvider>();
      // Makes the first Begin call return the error. No --replay is passed in this branch, so args
      // stays empty until the output path is added for record.
      provider->FailCall(tarnwick::testing::ScriptedProvider::Call::Begin, 1, WSASYSNOTREADY);
      tarnwick::sockets::InstallProvider(provider);
    }
    if (c.record) args.push_back(scratch_.File("never.json"));
    // Both commands and both failing calls must end alike: status 1, the same single line on the
    // error stream and nothing on standard output.
    const test::CommandRun run = test::RunInProcess(c.command, args);
    EXPECT_EQ(run.status, 1) << c.function;
    EXPECT_EQ(run.err, "There is no logical network available on this system\n") << c.function;
    EXPECT_EQ(run.out, "") << c.function;
    // A record that cannot start must not leave a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(scratch_.File("never.json")));
    // Cleared after each case as well as in TearDown, so that a failure left unused by one case
    // cannot strike the next.
    tarnwick::kernel::ClearInjectedFailures();
  }
}

// A snapshot file is outside input: every bad one is named with what is wrong.
TEST_F(CliTest, BadSnapshotFilesExitWithStatusTwoAndSayWhy) {
  // Kept whole only to be cut in half for the truncated case.
  const std::string good = test::SnapshotDocument(FourNetworks()).dump();
  // From here each document starts out valid and has one thing changed, so a rejection can be
  // traced to that change.
  json wrongFormat = test::SnapshotDocument(json::array());
  wrongFormat["format"] = "other";
  json wrongVersion = test::SnapshotDocument(json::array());
  wrongVersion["version"] = 2;
  // The results value is an object here, and in the next document it is an array holding a number
  // instead of an object.
  json resultsNotArray = test::SnapshotDocument(json::object());
  json resultNotObject = test::SnapshotDocument(json::array({1}));
  json nameNumber = test::SnapshotDocument(FourNetworks());
  nameNumber["results"][0]["name"] = 5;
  json oddHex = test::SnapshotDocument(FourNetworks());
  // Three digits cannot form whole bytes, while "zz" below has an even length and fails on the
  // digits themselves.
  oddHex["results"][0]["blob"] = "abc";
  json notHex = test::SnapshotDocument(FourNetworks());
  notHex["results"][0]["blob"] = "zz";
  json blobNumber = test::SnapshotDocument(FourNetworks());
  blobNumber["results"][0]["blob"] = 12;

  // Content is a std::string because the binary case starts with a NUL byte; its explicit length
  // of 5 keeps all the bytes, where a plain literal would stop at once and repeat the empty case.
  // The deep-nesting case is balanced JSON, 100000 arrays deep, and must be refused like the
  // others instead of crashing the reader.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"not-json", "hello"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"top-level-array", "[]"},
      {"wrong-format", wrongFormat.dump()},
      {"wrong-version", wrongVersion.dump()},
      {"results-not-array", resultsNotArray.dump()},
      {"result-not-object", resultNotObject.dump()},
      {"name-number", nameNumber.dump()},
      {"odd-hex", oddHex.dump()},
      {"not-hex", notHex.dump()},
      {"blob-number", blobNumber.dump()},
      {"deep-nesting", std::string(100000, '[') + std::string(100000, ']')},
      {"binary", std::string("\x00\xFF\xFE{\"", 5)},
  };
  for (const auto& c : cases) {
    // The case name becomes the file name, so each case has its own path to look for in the
    // message.
    const std::string path = scratch_.Write(std::string(c.name) + ".json", c.content);
    // Both commands read snapshots, so both must refuse a bad one in the same way.
    for (auto command : {cli::RunListCommand, cli::RunRecordCommand}) {
      cli::Arguments args = {"--replay", path};
      if (command == cli::RunRecordCommand) args.push_back(scratch_.File("out.json"));
      const test::CommandRun run = test::RunInProcess(command, args);
      EXPECT_EQ(run.status, 2) << c.name;
      EXPECT_NE(run.err.find(path), std::string::npos) << c.name << ": " << run.err;
      // The message must hold more than the path itself: with a path of 40 characters it needs at
      // least 57, which leaves room for a reason.
      EXPECT_GT(run.err.size(), path.size() + 16) << c.name << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.name;
    }
  }
  // Checked once after the loop, since all the record runs share this output path and none may
  // have created it.
  EXPECT_FALSE(std::filesystem::exists(scratch_.File("out.json")));

  // A file that is not there counts as bad input as well: status 2, with the path named.
  const std::string missing = scratch_.File("missing.json");
  const test::CommandRun run = test::RunInProcess(cli::RunListCommand, {"--replay", missing});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
}

TEST_F(CliTest, UnwritableRecordFileIsAFailure) {
  // The parent directory is never created, so the file cannot be opened for writing. The input is
  // good, so the expected status is 1, for a failed run, and not the 2 used for bad input.
  const std::string target = scratch_.File("no-such-dir/out.json");
  const test::CommandRun run =
      test::RunInProcess(cli::RunRecordCommand, {"--replay", FourNetworksFile(), target});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(target), std::string::npos) << run.err;
}

// The program itself: its dispatch, exit statuses and output streams.
class CliProgram : public CliTest {
 protected:
  // Runs the built program through a shell with both streams sent to scratch files, then returns
  // the status and the contents. Arguments are wrapped in single quotes, so spaces are fine but an
  // argument must not contain a single quote itself. Each call overwrites the two files, which is
  // harmless because they are read before it returns.
  test::CommandRun Run(const std::vector<std::string>& args) {
    const std::string out = scratch_.File("stdout");
    const std::string err = scratch_.File("stderr");
    // The path macro must expand to a string literal, as it is joined to the quotes around it at
    // compile time.
    std::string command = "'" TARNWICK_CLI_PATH "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " >'" + out + "' 2>'" + err + "'";
    const int status = tarnwick::testing::Shell(command);
    // Opened as binary so the bytes arrive unchanged; a file that cannot be opened reads as an
    // empty string.
    auto slurp = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return {status, slurp(out), slurp(err)};
  }
};

TEST_F(CliProgram, BadCommandLinesExitWithStatusTwoAndUsage) {
  // In order: no command, an unknown one, an unknown option, a stray argument, an option without
  // its value, record without a file, record with two, --replay without a value, and --json, which
  // list accepts but record does not.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"list", "--bogus"},
      {"list", "extra"},
      {"list", "--replay"},
      {"record"},
      {"record", "a.json", "b.json"},
      {"record", "--replay"},
      {"record", "--json", "a.json"},
  };
  for (const auto& args : cases) {
    const test::CommandRun run = Run(args);
    // A label for failure messages, made of the first two arguments at most: the case with a.json
    // and b.json shows as "record a.json".
    const std::string shown =
        args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_NE(run.err.find("usage: tarnwick-cli"), std::string::npos) << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
}

TEST_F(CliProgram, ReplayedListingGoesToStandardOutput) {
  const test::CommandRun run = Run({"list", "--json", "--replay", FourNetworksFile()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(run.out)["report"], kFourNetworksReport);

  // A lone brace is incomplete JSON, which shows that the status and message for bad input also
  // come through the real program.
  const test::CommandRun bad = Run({"list", "--replay", scratch_.Write("bad.json", "{")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.json"), std::string::npos);
}

// How to run a command in a network namespace of its own; "" when none can
// be made (neither root nor user namespaces).
std::string Unshare() {
  // Root can make a network namespace directly. Another user first needs a user namespace that
  // maps them to root, which also gives them the rights to run the ip and sysctl commands inside.
  const std::string unshare =
      geteuid() == 0 ? "unshare --net" : "unshare --user --map-root-user --net";
  // Being root is not proof enough, since a container may still forbid it, so the prefix is tried
  // on a command that does nothing.
  return tarnwick::testing::Shell(unshare + " true") == 0 ? unshare : "";
}

// The kernel's networks, in a network namespace of the test's own: what
// record saves replays to the same listing as the live one.
TEST_F(CliProgram, RecordOfTheKernelsNetworksReplaysToTheSameListing) {
  const std::string unshare = Unshare();
  if (unshare.empty()) {
    GTEST_SKIP() << "cannot make a network namespace (neither root nor user namespaces)";
  }
  const std::string cli = TARNWICK_CLI_PATH;
  const std::string live = scratch_.File("live.json");
  const std::string snapshot = scratch_.File("snapshot.json");
  const std::string replayed = scratch_.File("replayed.json");
  // IPv6 off, so that no address arrives between the runs.
  const std::string script =
      "set -e; sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1;"
      "ip link add tw0 type veth peer name tw1; ip link set tw0 up; ip link set tw1 up;"
      "ip addr add 10.77.0.1/24 dev tw0; ip route add default via 10.77.0.2 dev tw0;"
      "'" +
      cli + "' list --json >'" + live +
      "';"
      "'" +
      cli + "' record '" + snapshot +
      "';"
      "'" +
      cli + "' list --json --replay '" + snapshot + "' >'" + replayed + "'";
  std::string output;
  // The script sits inside double quotes, so the outer shell would expand any dollar sign and end
  // at any double quote; it must use neither. Because of set -e, a failing step gives a nonzero
  // status here, and the output is shown. The live listing, the recording and the replay run in
  // one namespace, so they see the same links.
  ASSERT_EQ(tarnwick::testing::Shell(unshare + " sh -c \"" + script + "\"", &output), 0) << output;

  auto read = [](const std::string& path) { return json::parse(std::ifstream(path)); };
  const json listing = read(live);
  EXPECT_EQ(read(replayed), listing);
  const json expectedRow = {
      {"name", "10.77.0.0/24"}, {"status", "Internet is available"}, {"type", "0"}};
  // Searches all rows, since neither the position of this one nor the number of others is fixed.
  EXPECT_NE(std::find_if(listing["networks"].begin(), listing["networks"].end(),
                         [&](const json& network) {
                           // Only the keys of expectedRow are compared. The row is const, so
                           // nlohmann needs each of these keys to exist in it; name only keys that
                           // all rows have.
                           for (const auto& [key, value] : expectedRow.items()) {
                             if (network[key] != value) return false;
                           }
                           return true;
                         }),
            listing["networks"].end())
      << listing.dump(2);
}

// A pod host, calico-style: the pods' host-side veths have no address and
// /32 scope-link routes lead to the pods. They are ports of the pods'
// networks: the rows are the uplink and docker0, and `list --all` shows
// the ports too, marked. A veth whose peer is here stays a network.
TEST_F(CliProgram, ContainerPortsFoldAwayAndListAllShowsThemMarked) {
  const std::string unshare = Unshare();
  if (unshare.empty()) {
    GTEST_SKIP() << "cannot make a network namespace (neither root nor user namespaces)";
  }
  const std::string cli = TARNWICK_CLI_PATH;
  const std::string plain = scratch_.File("plain.json");
  const std::string all = scratch_.File("all.json");
  const std::string table = scratch_.File("all.txt");
  // The pods' namespace lives as long as a sleeper in it; each link's peer
  // moves there and comes up, so that the host side has carrier.
  const std::string script =
      "set -e; unshare --net sleep 120 & pod=$!; trap 'kill $pod' EXIT; sleep 0.2;"
      "peer() { ip link add $1 type veth peer name $1p; ip link set $1p netns $pod;"
      "  nsenter --net=/proc/$pod/ns/net ip link set $1p up; ip link set $1 up; };"
      "peer up0; ip addr add 192.0.2.10/24 dev up0; ip route add default via 192.0.2.1;"
      "peer cali1; peer cali2; ip route add 10.244.0.5/32 dev cali1 scope link;"
      "ip route add 10.244.0.6/32 dev cali2 scope link;"
      "ip link add docker0 type bridge; ip addr add 172.17.0.1/16 dev docker0;"
      "peer vethd; ip link set vethd master docker0; ip link set docker0 up;"
      "ip link add same0 type veth peer name same1; ip link set same0 up; ip link set same1 up;"
      "for i in $(seq 100); do ip link show | grep -q 'cali2.*LOWER_UP' &&"
      "  ip link show docker0 | grep -q LOWER_UP && break; sleep 0.05; done;"
      "'" + cli + "' list --json >'" + plain + "';" +
      "'" + cli + "' list --all --json >'" + all + "';" +
      "'" + cli + "' list -a >'" + table + "'";
  std::string output;
  // Run from a file because the script uses dollar signs, which a double-quoted sh -c would expand
  // too early. The sleeper's process id names the pods' namespace, and the trap ends it on exit.
  // The wait loop polls up to 100 times, 0.05 s apart, until cali2 and docker0 report carrier;
  // docker0 gets its carrier from its port vethd.
  const std::string file = scratch_.Write("pod-host.sh", script);
  ASSERT_EQ(tarnwick::testing::Shell(unshare + " sh '" + file + "'", &output), 0) << output;

  auto read = [](const std::string& path) { return json::parse(std::ifstream(path)); };
  // Reduces a listing to sorted pairs of name and port mark, so the order of rows does not matter.
  // A row without the containerPort key counts as false. Names must be strings, as a null would
  // throw in the conversion.
  auto rows = [](const json& listing) {
    std::vector<std::pair<std::string, bool>> names;
    for (const json& network : listing["networks"]) {
      names.emplace_back(network["name"], network.value("containerPort", false));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  using Rows = std::vector<std::pair<std::string, bool>>;
  const json plainListing = read(plain);
  EXPECT_EQ(rows(plainListing), (Rows{{"172.17.0.0/16", false},
                                      {"192.0.2.0/24", false},
                                      {"Unidentified network (same0)", false},
                                      {"Unidentified network (same1)", false}}))
      << plainListing.dump(1);
  const json allListing = read(all);
  // With --all just the two cali links are added, each marked; vethd still gets no row and the
  // other four rows are unchanged.
  EXPECT_EQ(rows(allListing), (Rows{{"172.17.0.0/16", false},
                                    {"192.0.2.0/24", false},
                                    {"Unidentified network (cali1)", true},
                                    {"Unidentified network (cali2)", true},
                                    {"Unidentified network (same0)", false},
                                    {"Unidentified network (same1)", false}}))
      << allListing.dump(1);
  // The schema must also accept rows that carry the port mark.
  EXPECT_EQ(test::SchemaErrors(allListing.dump()), "");
  std::ifstream text(table);
  const std::string shown((std::istreambuf_iterator<char>(text)), {});
  // The table came from the short option -a, so this checks that it shows the ports as --all does,
  // with the mark written after the name.
  EXPECT_NE(shown.find("Unidentified network (cali1) (container port)"), std::string::npos)
      << shown;
  // An ordinary veth in the same table must not carry the mark.
  EXPECT_EQ(shown.find("(same0) (container port)"), std::string::npos) << shown;
}

}  // namespace
