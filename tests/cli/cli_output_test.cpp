// SPDX-License-Identifier: MIT
// tarnwick-cli's output for scripts: JSON against its schema, Prometheus
// gauges, and the change descriptions of the watch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/cli/cli_test_support.h"
#include "tests/nla/nla_blob_builder.h"
#include "tools/tarnwick-cli/changes.h"

namespace {

namespace test = tarnwick::test;
namespace cli = tarnwick::cli;
using nlohmann::json;

// Checks the output meant for scripts at two levels. The CliOutput tests build snapshots from
// blobs, run the list command inside the test process with --replay, and compare its JSON with the
// schema and its Prometheus text word for word. The ListingChanges test needs no command: it makes
// network facts by hand, passes two listings to CompareListings and checks both renderings of the
// result, the sentence and the JSON. Result supplies one snapshot entry with its blob as hex text,
// so a blob may hold bytes that JSON strings cannot.
json Result(json name, const test::Bytes& blob) {
  return {{"name", std::move(name)},
          {"comment", nullptr},
          {"context", nullptr},
          {"queryString", nullptr},
          {"blob", test::Hex(blob)}};
}

// Snapshot always writes the same file, so a case has to finish its runs before the next one calls
// it.
class CliOutput : public testing::Test {
 protected:
  std::string Snapshot(const json& results) {
    return scratch_.Write("snapshot.json", test::SnapshotDocument(results).dump());
  }
  test::ScratchDirectory scratch_;
};

// Every blob type, odd words and bytes that are not UTF-8: the document
// still validates, and -p changes only the layout.
TEST_F(CliOutput, JsonValidatesAgainstTheSchemaCompactAndPretty) {
  // The bytes 0xff and 0xfe never occur in UTF-8, and the JSON library refuses to dump such a
  // string; they can reach the program only inside a hex blob. The speed 4294967295 is the largest
  // 32-bit value, which would turn negative in a signed 32-bit number.
  const struct {
    const char* name;
    json results;
  } cases[] = {
      {"no networks", json::array()},
      {"every blob type",
       json::array({Result("all", test::Chain({test::TextBlob(NLA_RAW_DATA, "raw"),
                                               test::InterfaceBlob(6, 4294967295u, "eth0"),
                                               test::TextBlob(NLA_802_1X_LOCATION, "dot1x"),
                                               test::ConnectivityBlob(3, 0),
                                               test::IcsBlob(1, 71, 2, u"host", u"wlan0"),
                                               test::WordsBlob(9, 1, 2, 3)}))})},
      {"out-of-range words", json::array({Result(nullptr, test::ConnectivityBlob(7, 9))})},
      {"not UTF-8 and control bytes",
       json::array({Result("esc \x1b[2J bel \x07",
                           test::InterfaceBlob(6, 1, "\xff\xfe\x1b]0;title\x07"))})},
  };
  for (const auto& c : cases) {
    const std::string file = Snapshot(c.results);
    const test::CommandRun compact =
        test::RunInProcess(cli::RunListCommand, {"--json", "--replay", file});
    // The same request in other spellings: short options, and the value joined to --replay by an
    // equals sign.
    const test::CommandRun pretty =
        test::RunInProcess(cli::RunListCommand, {"-j", "-p", "--replay=" + file});
    const test::CommandRun format =
        test::RunInProcess(cli::RunListCommand, {"--format", "json", "--replay", file});
    // ASSERT leaves the whole test, not just this case, because the parsing below would throw on
    // output that is not JSON.
    ASSERT_EQ(compact.status, 0) << c.name << ": " << compact.err;
    // The first newline is also the last character, so the document is exactly one line and a
    // script can read it line by line.
    EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1) << c.name;
    EXPECT_GT(std::count(pretty.out.begin(), pretty.out.end(), '\n'), 3) << c.name;
    // Comparing parsed values ignores spacing, so the pretty form may differ in layout but not in
    // a single value.
    EXPECT_EQ(json::parse(pretty.out), json::parse(compact.out)) << c.name;
    // Here the text itself must match: --format json is another way to write --json, not another
    // format.
    EXPECT_EQ(format.out, compact.out) << c.name;
    EXPECT_EQ(test::SchemaErrors(compact.out), "") << c.name;
  }
}

TEST_F(CliOutput, PrometheusGivesAGaugePerNetworkAndTheCount) {
  const std::string file = Snapshot(json::array({
      Result("10.0.0.0/24", test::Chain({test::InterfaceBlob(6, 1000, "eth0"),
                                         test::InterfaceBlob(71, 1000, "wlan0"),
                                         test::ConnectivityBlob(1, 2)})),
      Result("say \"hi\"\\\n", test::ConnectivityBlob(2, 1)),
      Result("10.0.0.0/24", test::ConnectivityBlob(9, 0)),
  }));
  const test::CommandRun run =
      test::RunInProcess(cli::RunListCommand, {"--format=prometheus", "--replay", file});
  ASSERT_EQ(run.status, 0) << run.err;
  // The name's backslash is doubled in the label value (so that no escaped
  // byte can look like it), then every backslash escaped for the format.
  const std::string say = "network=\"say \\\"hi\\\"\\\\\\\\\\n\"";
  const std::string second = "network=\"10.0.0.0/24\",occurrence=\"2\"";
  EXPECT_EQ(run.out,
            "# HELP tarnwick_networks Logical networks the provider reports (less those the "
            "interface patterns leave out).\n"
            "# TYPE tarnwick_networks gauge\n"
            "tarnwick_networks 3\n"
            "# HELP tarnwick_network_info 1 per network, labelled with its member interfaces "
            "(comma-separated).\n"
            "# TYPE tarnwick_network_info gauge\n"
            "tarnwick_network_info{network=\"10.0.0.0/24\",interfaces=\"eth0,wlan0\"} 1\n"
            "tarnwick_network_info{" + say + ",interfaces=\"\"} 1\n"
            "tarnwick_network_info{" + second + ",interfaces=\"\"} 1\n"
            "# HELP tarnwick_network_internet 1 when the network reaches the internet, 0 when "
            "it does not or that is unknown.\n"
            "# TYPE tarnwick_network_internet gauge\n"
            "tarnwick_network_internet{network=\"10.0.0.0/24\"} 1\n"
            "tarnwick_network_internet{" + say + "} 0\n"
            "tarnwick_network_internet{" + second + "} 0\n"
            "# HELP tarnwick_network_connectivity 1 for the network's connectivity type, 0 for "
            "the others: managed when DHCP or router advertisements configured its addresses, "
            "unmanaged when they show no trace of either (set by hand), ad-hoc when it has only "
            "link-local addresses, unknown without that record.\n"
            "# TYPE tarnwick_network_connectivity gauge\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"ad-hoc\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"managed\"} 1\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"unmanaged\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"unknown\"} 0\n"
            "tarnwick_network_connectivity{" + say + ",connectivity=\"ad-hoc\"} 0\n"
            "tarnwick_network_connectivity{" + say + ",connectivity=\"managed\"} 0\n"
            "tarnwick_network_connectivity{" + say + ",connectivity=\"unmanaged\"} 1\n"
            "tarnwick_network_connectivity{" + say + ",connectivity=\"unknown\"} 0\n"
            "tarnwick_network_connectivity{" + second + ",connectivity=\"ad-hoc\"} 0\n"
            "tarnwick_network_connectivity{" + second + ",connectivity=\"managed\"} 0\n"
            "tarnwick_network_connectivity{" + second + ",connectivity=\"unmanaged\"} 0\n"
            "tarnwick_network_connectivity{" + second + ",connectivity=\"unknown\"} 0\n");
}

// The exporter's context and filters: constant labels on every series, the
// networks of excluded (or not included) interfaces left out, and two
// interface names that differ only in bytes that are not UTF-8 (both
// U+FFFD in the provider's names) two distinct label values.
TEST_F(CliOutput, PrometheusLabelsFiltersAndEscapesNamesThatAreNotUtf8) {
  const auto unidentified = [](const std::string& interface) {
    return Result("Unidentified network (v\xEF\xBF\xBD)",
                  test::Chain({test::InterfaceBlob(6, 0, interface), test::ConnectivityBlob(2, 1)}));
  };
  const std::string file = Snapshot(json::array({
      Result("10.0.0.0/24", test::Chain({test::InterfaceBlob(6, 1000, "eth0"),
                                         test::ConnectivityBlob(1, 2)})),
      unidentified("v\xFE"),
      unidentified("v\xFF"),
      Result("Unidentified network (veth1a)",
             test::Chain({test::InterfaceBlob(6, 0, "veth1a"), test::ConnectivityBlob(2, 1)})),
      Result("172.17.0.0/16", test::Chain({test::InterfaceBlob(6, 0, "docker0"),
                                           test::InterfaceBlob(6, 0, "veth9"),
                                           test::ConnectivityBlob(2, 1)})),
  }));
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> networks;  // the network labels, in order
  } cases[] = {
      {{}, {"10.0.0.0/24", "Unidentified network (v\\\\xfe)", "Unidentified network (v\\\\xff)",
            "Unidentified network (veth1a)", "172.17.0.0/16"}},
      // docker0 keeps its network, though veth9 is in it too.
      {{"--exclude-interface", "veth*"},
       {"10.0.0.0/24", "Unidentified network (v\\\\xfe)", "Unidentified network (v\\\\xff)",
        "172.17.0.0/16"}},
      {{"--interface", "eth*", "--interface=docker*"}, {"10.0.0.0/24", "172.17.0.0/16"}},
      {{"--interface", "*eth*", "--exclude-interface", "veth*"}, {"10.0.0.0/24"}},
  };
  for (const auto& c : cases) {
    cli::Arguments args{"--format=prometheus", "--replay", file, "--label", "site=ams1",
                        "--label=rack=r\"4"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::CommandRun run = test::RunInProcess(cli::RunListCommand, args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> networks;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("#")) continue;
      EXPECT_TRUE(line.starts_with(line.substr(0, line.find('{')) + "{site=\"ams1\",rack=\"r\\\"4\""))
          << line;
      const std::string prefix = "tarnwick_network_internet{site=\"ams1\",rack=\"r\\\"4\",network=\"";
      if (line.starts_with(prefix)) {
        networks.push_back(line.substr(prefix.size(), line.find("\"} ") - prefix.size()));
      }
    }
    EXPECT_EQ(networks, c.networks) << run.out;
    EXPECT_NE(run.out.find("\ntarnwick_networks{site=\"ams1\",rack=\"r\\\"4\"} " +
                           std::to_string(c.networks.size()) + "\n"),
              std::string::npos)
        << run.out;
  }

  const struct {
    cli::Arguments args;
    const char* problem;
  } refused[] = {
      {{"--label", "site"}, "--label needs NAME=VALUE, not 'site'"},
      {{"--label", "1x=a"}, "--label: '1x' is no label name"},
      {{"--label", "network=a"}, "--label: label network is one of the metrics' own"},
      {{"--label", "__name__=a"}, "--label: label names beginning with __ are Prometheus' own"},
      {{"--label", "a=1", "--label", "a=2"}, "--label a is given twice"},
      {{"--interface="}, "--interface needs a pattern"},
  };
  for (const auto& r : refused) {
    cli::Arguments args{"--format=prometheus", "--replay", file};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const test::CommandRun run = test::RunInProcess(cli::RunListCommand, args);
    EXPECT_EQ(run.status, 2) << r.problem;
    EXPECT_NE(run.err.find(r.problem), std::string::npos) << run.err;
  }
  const test::CommandRun table =
      test::RunInProcess(cli::RunListCommand, {"--replay", file, "--label", "a=b"});
  EXPECT_EQ(table.status, 2);
  EXPECT_NE(table.err.find("--label, --interface and --exclude-interface need --format=prometheus"),
            std::string::npos)
      << table.err;
}

// tarnwick.conf's [exporter] section gives the same options; the command
// line's replace its keys. Bad values are refused in one line.
TEST_F(CliOutput, TheExporterSectionGivesTheOptionsTheCommandLineReplacesKeyByKey) {
  const std::string file = Snapshot(json::array({
      Result("10.0.0.0/24", test::Chain({test::InterfaceBlob(6, 1000, "eth0"),
                                         test::ConnectivityBlob(1, 2)})),
      Result("Unidentified network (veth1a)",
             test::Chain({test::InterfaceBlob(6, 0, "veth1a"), test::ConnectivityBlob(2, 1)})),
  }));
  std::filesystem::create_directories(scratch_.File("xdg/tarnwick"));
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", scratch_.File("xdg").c_str(), 1);
  const struct {
    std::string conf;
    std::vector<std::string> options;
    int status;
    std::string expected;  // in the output, or in the error with status 2
  } cases[] = {
      {"[connectivity]\n[exporter]\nexclude-interfaces = veth* docker*\nlabel = site=conf\n"
       "label=rack = r4\n", {},
       0, "tarnwick_networks{site=\"conf\",rack=\"r4\"} 1\n"},
      {"[exporter]\nexclude-interfaces = veth*\nlabel = site=conf\n",
       {"--label", "site=ams1", "--label", "row=2"}, 0, "tarnwick_networks{site=\"ams1\",row=\"2\"} 1\n"},
      {"[exporter]\nexclude-interfaces = veth*\n", {"--exclude-interface", "eth*"}, 0,
       "\ntarnwick_networks 1\n# HELP tarnwick_network_info 1 per network, labelled with its member interfaces (comma-separated).\n# TYPE tarnwick_network_info gauge\ntarnwick_network_info{network=\"Unidentified network (veth1a)\""},
      {"[exporter]\ninterfaces = eth*\ninterfaces = wl*\n", {}, 2, "tarnwick.conf:3: interfaces: given twice"},
      {"[exporter]\nlabel = network=x\n", {}, 2,
       "tarnwick.conf:2: label: label network is one of the metrics' own"},
      {"[exporter]\nlabels = a=b\n", {}, 2, "tarnwick.conf:2: labels: unknown key"},
      {"[exporter]\ninterfaces =\n", {}, 2, "tarnwick.conf:2: interfaces: needs one or more patterns"},
      // A key from the file reaches the terminal escaped.
      {"[exporter]\nla\x1b]0;x\abel = x\n", {}, 2, "tarnwick.conf:2: la\\x1b]0;x\\x07bel: unknown key"},
      // --no-probe leaves [connectivity] unread, not the file: the same file
      // gives [exporter], and a line that is no KEY = VALUE is refused.
      {"[connectivity]\nuri = gopher://x/\n[exporter]\nexclude-interfaces = veth*\n", {"--no-probe"}, 0,
       "\ntarnwick_networks 1\n"},
      {"[exporter]\nexclude-interfaces veth*\n", {"--no-probe"}, 2,
       "tarnwick.conf:2: expected KEY = VALUE, a [section] or a # comment"},
  };
  for (const auto& c : cases) {
    scratch_.Write("xdg/tarnwick/tarnwick.conf", c.conf);
    cli::Arguments args{"--format=prometheus", "--replay", file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::CommandRun run = test::RunInProcess(cli::RunListCommand, args);
    EXPECT_EQ(run.status, c.status) << c.conf << run.err;
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.expected), std::string::npos)
        << c.conf << run.out << run.err;
  }
  if (saved != nullptr) setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// Makes facts for a network that is managed and online unless told otherwise. Each member gets
// type 6 and speed 1000, so two networks with the same member names compare as equal until a test
// changes something.
cli::NetworkFacts Network(std::optional<std::string> name, std::vector<std::string> members,
                          std::optional<bool> internet = true,
                          std::optional<std::string> connectivity = "managed") {
  // The values are given by position, so they follow the order in which NetworkFacts declares its
  // fields; a field added in the middle means changing this line too.
  cli::NetworkFacts facts{std::move(name), {}, std::move(connectivity), internet, {}, {}, {}};
  // The members were passed by value, so moving the strings out takes nothing from the caller.
  for (std::string& member : members) facts.interfaces.push_back({std::move(member), 6, 1000});
  return facts;
}

// Facts as a checking provider gives them: one member eth0 and connectivity managed, taken from
// Network, plus the check's state. The portal address is left out unless a case needs it.
cli::NetworkFacts Checked(std::string name, bool internet, std::string reachability,
                          std::optional<std::string> portal = std::nullopt) {
  cli::NetworkFacts facts = Network(std::move(name), {"eth0"}, internet);
  facts.reachability = std::move(reachability);
  facts.portal = std::move(portal);
  return facts;
}

TEST(ListingChanges, SayWhatWasAddedRemovedAndChanged) {
  const auto lan = Network("10.0.5.0/24", {"eth0"});
  auto slower = lan;
  slower.interfaces[0].speed = 100;
  const struct {
    const char* name;
    std::vector<cli::NetworkFacts> before, after;
    std::string text;
    json changes;
  } cases[] = {
      {"nothing", {lan}, {lan}, "", {{"added", json::array()}, {"removed", json::array()},
                                     {"changed", json::array()}}},
      {"internet lost and a network added",
       {lan},
       {Network("10.0.5.0/24", {"eth0"}, false), Network("10.0.7.0/24", {"eth1"})},
       "10.0.5.0/24 internet lost; 10.0.7.0/24 added",
       {{"added", {"10.0.7.0/24"}},
        {"removed", json::array()},
        {"changed", {{{"name", "10.0.5.0/24"}, {"internet", {{"from", true}, {"to", false}}}}}}}},
      {"internet back, connectivity, members",
       {Network("n", {"eth0", "eth1"}, std::nullopt, std::nullopt)},
       {Network("n", {"eth1", "eth2"}, true, "unmanaged")},
       "n internet available, connectivity unmanaged (was none), eth2 joined, eth0 left",
       {{"added", json::array()},
        {"removed", json::array()},
        {"changed",
         {{{"name", "n"},
           {"internet", {{"from", nullptr}, {"to", true}}},
           {"connectivity", {{"from", nullptr}, {"to", "unmanaged"}}},
           {"interfaces",
            {{"joined", {"eth2"}}, {"left", {"eth0"}}, {"changed", json::array()}}}}}}}},
      {"member slower, internet unknown",
       {lan},
       {[&] {
         auto changed = slower;
         changed.internet = std::nullopt;
         return changed;
       }()},
       "10.0.5.0/24 internet lost, eth0 changed",
       {{"added", json::array()},
        {"removed", json::array()},
        {"changed",
         {{{"name", "10.0.5.0/24"},
           {"internet", {{"from", true}, {"to", nullptr}}},
           {"interfaces",
            {{"joined", json::array()}, {"left", json::array()}, {"changed", {"eth0"}}}}}}}}},
      {"no name, repeated names",
       {Network(std::nullopt, {}), Network("dup", {"a"}), Network("dup", {"b"})},
       {Network("dup", {"a"}), Network(std::nullopt, {}, false)},
       "(no name) internet lost; dup removed",
       {{"added", json::array()},
        {"removed", {"dup"}},
        {"changed", {{{"name", nullptr}, {"internet", {{"from", true}, {"to", false}}}}}}}},
      {"a prefix added and one removed: the network changed",
       {[&] {
         auto before = lan;
         before.prefixes = {"10.0.5.0/24", "2001:db8:5::/64"};
         return before;
       }()},
       {[&] {
         auto after = lan;
         after.prefixes = {"10.0.5.0/24", "10.0.7.0/24"};
         return after;
       }()},
       "10.0.5.0/24 prefix 10.0.7.0/24 added, prefix 2001:db8:5::/64 removed",
       {{"added", json::array()},
        {"removed", json::array()},
        {"changed",
         {{{"name", "10.0.5.0/24"},
           {"prefixes", {{"added", {"10.0.7.0/24"}}, {"removed", {"2001:db8:5::/64"}}}}}}}}},
      // The check's state, where the provider checks: it says what the
      // internet flag that follows it means.
      {"a check finds a portal, another loses its upstream, a third recovers, a fourth's portal goes silent",
       {Checked("a", true, "full"), Checked("b", true, "full"), Checked("c", false, "limited"),
        Checked("d", false, "portal")},
       {Checked("a", false, "portal"), Checked("b", false, "limited"), Checked("c", true, "full"),
        Checked("d", false, "limited")},
       "a internet lost, reachability full -> portal; b internet lost, reachability full -> limited; "
       "c internet available, reachability limited -> full; d reachability portal -> limited",
       {{"added", json::array()},
        {"removed", json::array()},
        {"changed",
         {{{"name", "a"},
           {"internet", {{"from", true}, {"to", false}}},
           {"reachability", {{"from", "full"}, {"to", "portal"}}}},
          {{"name", "b"},
           {"internet", {{"from", true}, {"to", false}}},
           {"reachability", {{"from", "full"}, {"to", "limited"}}}},
          {{"name", "c"},
           {"internet", {{"from", false}, {"to", true}}},
           {"reachability", {{"from", "limited"}, {"to", "full"}}}},
          {{"name", "d"}, {"reachability", {{"from", "portal"}, {"to", "limited"}}}}}}}},
      {"a portal whose Location moves is no change",
       {Checked("a", false, "portal", "http://p/1")},
       {Checked("a", false, "portal", "http://p/2")},
       "",
       {{"added", json::array()}, {"removed", json::array()}, {"changed", json::array()}}},
      {"a new name on an interface of a network that went: one rename, with what else changed",
       {Network("2001:db8:70::/64", {"eth0"}), Network("Unidentified network (eth2)", {"eth2"})},
       {[&] {
          auto after = Network("10.70.0.0/24", {"eth0"});
          after.prefixes = {"10.70.0.0/24"};
          return after;
        }(),
        Network("10.0.2.0/24", {"eth2"}, false)},
       "10.70.0.0/24 renamed from 2001:db8:70::/64, prefix 10.70.0.0/24 added; 10.0.2.0/24 "
       "renamed from Unidentified network (eth2), internet lost",
       {{"added", json::array()},
        {"removed", json::array()},
        {"changed",
         {{{"name", "10.70.0.0/24"},
           {"renamed", {{"from", "2001:db8:70::/64"}, {"to", "10.70.0.0/24"}}},
           {"prefixes", {{"added", {"10.70.0.0/24"}}, {"removed", json::array()}}}},
          {{"name", "10.0.2.0/24"},
           {"renamed", {{"from", "Unidentified network (eth2)"}, {"to", "10.0.2.0/24"}}},
           {"internet", {{"from", true}, {"to", false}}}}}}}},
      {"a member that moves to a network of its own, or joins one that stays, renames nothing",
       {Network("10.0.5.0/24", {"eth0", "eth1"}), Network("10.0.9.0/24", {"eth2"})},
       {Network("10.0.5.0/24", {"eth0", "eth2"}), Network("10.0.6.0/24", {"eth1"})},
       "10.0.5.0/24 eth2 joined, eth1 left; 10.0.6.0/24 added; 10.0.9.0/24 removed",
       {{"added", {"10.0.6.0/24"}},
        {"removed", {"10.0.9.0/24"}},
        {"changed",
         {{{"name", "10.0.5.0/24"},
           {"interfaces",
            {{"joined", {"eth2"}}, {"left", {"eth1"}}, {"changed", json::array()}}}}}}}},
      {"a port joins a member bridge and another leaves: said by port, not as the bridge changed",
       {[&] {
         auto before = Network("172.17.0.0/16", {"br0"});
         before.ports = {{"br0", {"veth1", "veth2"}}};
         return before;
       }()},
       {[&] {
         auto after = Network("172.17.0.0/16", {"br0"});
         after.interfaces[0].speed = 10000;
         after.ports = {{"br0", {"veth2", "veth3"}}};
         return after;
       }()},
       "172.17.0.0/16 br0 port veth3 joined, br0 port veth1 left",
       {{"added", json::array()},
        {"removed", json::array()},
        {"changed",
         {{{"name", "172.17.0.0/16"},
           {"interfaces", {{"joined", json::array()}, {"left", json::array()}, {"changed", {"br0"}}}},
           {"ports",
            {{"joined", {{{"interface", "br0"}, {"port", "veth3"}}}},
             {"left", {{{"interface", "br0"}, {"port", "veth1"}}}}}}}}}}},
      {"removed while another is unchanged",
       {lan, Network("10.0.9.0/24", {"wg0"})},
       {lan},
       "10.0.9.0/24 removed",
       {{"added", json::array()}, {"removed", {"10.0.9.0/24"}}, {"changed", json::array()}}},
  };
  for (const auto& c : cases) {
    const cli::ListingChanges changes = cli::CompareListings(c.before, c.after);
    EXPECT_EQ(cli::ChangesText(changes), c.text) << c.name;
    EXPECT_EQ(json::parse(cli::ChangesJson(changes).dump()), c.changes) << c.name;
    json event = json::parse(cli::ChangesJson(changes).dump());
    event.update({{"version", 1}, {"time", "2026-12-23T18:04:05.123Z"}, {"event", "change"}});
    EXPECT_EQ(test::SchemaErrors(event.dump()), "") << c.name;
  }
}

}  // namespace
