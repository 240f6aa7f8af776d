// SPDX-License-Identifier: MIT
// tarnwick-cli's output for scripts: JSON against its schema, Prometheus
// gauges, and the change descriptions of the watch.
#include <gtest/gtest.h>

#include "tests/cli/cli_test_support.h"
#include "tests/nla/nla_blob_builder.h"
#include "tools/tarnwick-cli/changes.h"

namespace {

namespace test = tarnwick::test;
namespace cli = tarnwick::cli;
using nlohmann::json;

json Result(json name, const test::Bytes& blob) {
  return {{"name", std::move(name)},
          {"comment", nullptr},
          {"context", nullptr},
          {"queryString", nullptr},
          {"blob", test::Hex(blob)}};
}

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
    const test::CommandRun pretty =
        test::RunInProcess(cli::RunListCommand, {"-j", "-p", "--replay=" + file});
    const test::CommandRun format =
        test::RunInProcess(cli::RunListCommand, {"--format", "json", "--replay", file});
    ASSERT_EQ(compact.status, 0) << c.name << ": " << compact.err;
    EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1) << c.name;
    EXPECT_GT(std::count(pretty.out.begin(), pretty.out.end(), '\n'), 3) << c.name;
    EXPECT_EQ(json::parse(pretty.out), json::parse(compact.out)) << c.name;
    EXPECT_EQ(format.out, compact.out) << c.name;
    EXPECT_EQ(test::SchemaErrors(compact.out), "") << c.name;
  }
}

TEST_F(CliOutput, PrometheusGivesAGaugePerNetworkAndTheCount) {
  const std::string file = Snapshot(json::array({
      Result("10.0.0.0/24", test::Chain({test::InterfaceBlob(6, 1000, "eth0"),
                                         test::ConnectivityBlob(1, 2)})),
      Result("say \"hi\"\\\n", test::ConnectivityBlob(2, 1)),
      Result("10.0.0.0/24", test::ConnectivityBlob(9, 0)),
  }));
  const test::CommandRun run =
      test::RunInProcess(cli::RunListCommand, {"--format=prometheus", "--replay", file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "# HELP tarnwick_networks Logical networks the provider reports.\n"
            "# TYPE tarnwick_networks gauge\n"
            "tarnwick_networks 3\n"
            "# HELP tarnwick_network_internet 1 when the network reaches the internet, 0 when "
            "it does not or that is unknown.\n"
            "# TYPE tarnwick_network_internet gauge\n"
            "tarnwick_network_internet{network=\"10.0.0.0/24\"} 1\n"
            "tarnwick_network_internet{network=\"say \\\"hi\\\"\\\\\\n\"} 0\n"
            "tarnwick_network_internet{network=\"10.0.0.0/24\",occurrence=\"2\"} 0\n"
            "# HELP tarnwick_network_connectivity 1 for the network's connectivity type, 0 for "
            "the others.\n"
            "# TYPE tarnwick_network_connectivity gauge\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"ad-hoc\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"managed\"} 1\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"unmanaged\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",connectivity=\"unknown\"} 0\n"
            "tarnwick_network_connectivity{network=\"say \\\"hi\\\"\\\\\\n\",connectivity=\"ad-hoc\"} 0\n"
            "tarnwick_network_connectivity{network=\"say \\\"hi\\\"\\\\\\n\",connectivity=\"managed\"} 0\n"
            "tarnwick_network_connectivity{network=\"say \\\"hi\\\"\\\\\\n\",connectivity=\"unmanaged\"} 1\n"
            "tarnwick_network_connectivity{network=\"say \\\"hi\\\"\\\\\\n\",connectivity=\"unknown\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",occurrence=\"2\",connectivity=\"ad-hoc\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",occurrence=\"2\",connectivity=\"managed\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",occurrence=\"2\",connectivity=\"unmanaged\"} 0\n"
            "tarnwick_network_connectivity{network=\"10.0.0.0/24\",occurrence=\"2\",connectivity=\"unknown\"} 0\n");
}

cli::NetworkFacts Network(std::optional<std::string> name, std::vector<std::string> members,
                          std::optional<bool> internet = true,
                          std::optional<std::string> connectivity = "managed") {
  cli::NetworkFacts facts{std::move(name), {}, std::move(connectivity), internet, {}, {}, {}};
  for (std::string& member : members) facts.interfaces.push_back({std::move(member), 6, 1000});
  return facts;
}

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
      {"a check finds a portal, another loses its upstream, a third recovers",
       {Checked("a", true, "full"), Checked("b", true, "full"), Checked("c", false, "limited")},
       {Checked("a", false, "portal"), Checked("b", false, "limited"), Checked("c", true, "full")},
       "a internet behind a portal; b internet lost (limited); c internet available",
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
           {"reachability", {{"from", "limited"}, {"to", "full"}}}}}}}},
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
