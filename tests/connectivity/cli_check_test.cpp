// SPDX-License-Identifier: MIT
// tarnwick-cli with checking on, against the lab: a one-shot list shows
// each network's check (through its own link), and a watch reports an
// upstream lost and back.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/connectivity/check_lab.h"
#include "tests/support/child_process.h"
#include "tests/support/json_schema.h"
#include "tests/support/netns.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// The user's tarnwick.conf of the lab's runs.
std::string WriteConfig(const CheckLab& lab, const std::string& body) {
  const std::string dir = lab.scratch() + "/xdg/tarnwick";
  EXPECT_EQ(Shell("mkdir -p '" + dir + "'"), 0);
  std::ofstream(dir + "/tarnwick.conf") << "[connectivity]\n" << body;
  return lab.scratch() + "/xdg";
}

std::string Cli(const std::string& xdg, const std::string& args) {
  return "XDG_CONFIG_HOME='" + xdg + "' '" TARNWICK_CLI_PATH "' " + args;
}

// The networks of a listing by name: {internet, reachability, portal}.
std::map<std::string, json> ByName(const std::string& listing) {
  std::map<std::string, json> networks;
  const json document = json::parse(listing);
  for (const json& network : document["networks"]) {
    json facts = {{"internet", network["internet"]}};
    for (const char* key : {"reachability", "portal"}) {
      if (network.contains(key)) facts[key] = network[key];
    }
    networks[network["name"].get<std::string>()] = facts;
  }
  return networks;
}

TEST(CliConnectivity, ListShowsEachNetworksCheckThroughItsOwnLink) {
  RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok"}, {"portal"}}));
    // A network without a route to the internet is not checked.
    ASSERT_TRUE(Sh({"ip link add n3 type ifb", "ip addr add 10.3.0.2/24 dev n3",
                    "ip link set n3 up"}));
    const std::string xdg = WriteConfig(
        lab, std::string("uri = http://") + kCheckHost + "/check\nresponse = TARNWICK OK\ntimeout = 3\n");
    const json portal = "http://portal.tarnwick.test/login?from=check";
    const struct {
      std::string args;
      std::map<std::string, json> networks;
    } cases[] = {
        {"list --json",
         {{"10.1.0.0/24", {{"internet", true}, {"reachability", "full"}}},
          {"10.2.0.0/24", {{"internet", false}, {"reachability", "portal"}, {"portal", portal}}},
          {"10.3.0.0/24", {{"internet", false}, {"reachability", "none"}}}}},
        {"--probe-uri=http://nowhere.tarnwick.test/ list --json",
         {{"10.1.0.0/24", {{"internet", false}, {"reachability", "limited"}}},
          {"10.2.0.0/24", {{"internet", false}, {"reachability", "limited"}}},
          {"10.3.0.0/24", {{"internet", false}, {"reachability", "none"}}}}},
        {"list --no-probe --json",
         {{"10.1.0.0/24", {{"internet", true}}},
          {"10.2.0.0/24", {{"internet", true}}},
          {"10.3.0.0/24", {{"internet", false}}}}},
    };
    for (const auto& c : cases) {
      std::string out;
      ASSERT_EQ(Shell(Cli(xdg, c.args) + " 2>/dev/null", &out), 0) << c.args << "\n" << out;
      EXPECT_EQ(ByName(out), c.networks) << c.args << "\n" << out;
      EXPECT_EQ(test::SchemaErrors(out), "") << c.args;
    }
    // The dialog's Internet Status cell follows the check.
    std::string table;
    ASSERT_EQ(Shell(Cli(xdg, "list") + " 2>/dev/null", &table), 0);
    auto row = [&](const std::string& name) {
      const std::size_t at = table.find("\n" + name + " ");
      return at == std::string::npos ? std::string() : table.substr(at + 1, table.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(row("10.1.0.0/24").find(" Internet is available "), std::string::npos) << table;
    EXPECT_NE(row("10.2.0.0/24").find(" Internet is not available "), std::string::npos) << table;
    std::string gauges;
    ASSERT_EQ(Shell(Cli(xdg, "list -f prometheus") + " 2>/dev/null", &gauges), 0);
    for (const char* series : {"tarnwick_network_reachability{network=\"10.1.0.0/24\",state=\"full\"} 1",
                               "tarnwick_network_reachability{network=\"10.2.0.0/24\",state=\"portal\"} 1",
                               "tarnwick_network_reachability{network=\"10.2.0.0/24\",state=\"full\"} 0"}) {
      EXPECT_NE(gauges.find(series), std::string::npos) << series << "\n" << gauges;
    }
  });
}

// Each check leaves in the family of its link's internet route, though the
// host name has both and the other family reaches the server too (by a
// route that is no way to the internet): each server answers the wrong
// family with a portal's page. The routers' neighbour entries are made
// beforehand, so that the wrong family would connect at once.
TEST(CliConnectivity, ChecksLeaveInTheFamilyOfTheInternetRoute) {
  RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok", "body"}, {"body", "ok"}}));
    ASSERT_TRUE(Sh({"ip -6 route del default dev u1",
                    "ip -6 route add 2001:db8:80::/64 via 2001:db8:1::1 dev u1",
                    "ip route del default dev u2",
                    "ip route add 192.0.2.0/24 via 10.2.0.1 dev u2"}));
    for (const char* n : {"1", "2"}) {
      const std::string u = std::string("u") + n, d = std::string("d") + n, r = std::string("r") + n;
      const std::string mac = "$(ip -br link show " + u + " | awk '{print $3}')";
      const std::string peer = "$(ip -n " + r + " -br link show " + d + " | awk '{print $3}')";
      ASSERT_TRUE(Sh({"ip -6 neigh replace 2001:db8:" + std::string(n) + "::1 lladdr " + peer +
                          " dev " + u + " nud permanent",
                      "ip neigh replace 10." + std::string(n) + ".0.1 lladdr " + peer + " dev " + u +
                          " nud permanent",
                      "ip -n " + r + " -6 neigh replace 2001:db8:" + n + "::2 lladdr " + mac +
                          " dev " + d + " nud permanent",
                      "ip -n " + r + " neigh replace 10." + n + ".0.2 lladdr " + mac + " dev " + d +
                          " nud permanent"}));
    }
    const std::string xdg = WriteConfig(
        lab, std::string("uri = http://") + kCheckHost + "/check\nresponse = TARNWICK OK\ntimeout = 3\n");
    std::string out;
    ASSERT_EQ(Shell(Cli(xdg, "list --json") + " 2>/dev/null", &out), 0) << out;
    const std::map<std::string, json> full = {
        {"10.1.0.0/24", {{"internet", true}, {"reachability", "full"}}},
        {"10.2.0.0/24", {{"internet", true}, {"reachability", "full"}}}};
    EXPECT_EQ(ByName(out), full) << out;
  });
}

// A host with two uplinks, each to a router with its own name server and
// check server: each network's name is resolved through its own link, so
// a link that cannot reach a name server is limited, whatever the other
// can; a name server that never answers ends inside the timeout.
TEST(CliConnectivity, EachNetworksNameComesThroughItsOwnLink) {
  const struct {
    const char* what;
    std::vector<CheckLab::Uplink> uplinks;
    std::string resolvConf;
    std::map<std::string, std::string> states;  // by network
    std::string said;  // in the debug output
  } cases[] = {
      {"only uplink 1 reaches the name server",
       {{"ok", "", "answers"}, {"ok", "", "answers"}},
       "nameserver 10.1.0.1\noptions timeout:1 attempts:1\n",
       {{"10.1.0.0/24", "full"}, {"10.2.0.0/24", "limited"}},
       std::string("cannot resolve ") + kCheckHost + " through u2"},
      {"each uplink reaches its own",
       {{"ok", "", "answers"}, {"ok", "", "answers"}},
       "nameserver 10.1.0.1\nnameserver 10.2.0.1\noptions timeout:1 attempts:1\n",
       {{"10.1.0.0/24", "full"}, {"10.2.0.0/24", "full"}},
       "names through u2"},
      {"a name server that never answers",
       {{"ok", "", "silent"}},
       "nameserver 10.1.0.1\n",
       {{"10.1.0.0/24", "limited"}},
       std::string("cannot resolve ") + kCheckHost + " through u1"},
  };
  for (const auto& c : cases) {
    RunInNetworkNamespace([&] {
      CheckLab lab;
      ASSERT_TRUE(lab.Start(c.uplinks, c.resolvConf)) << c.what;
      const std::string xdg = WriteConfig(
          lab, std::string("uri = http://") + kCheckHost + "/check\nresponse = TARNWICK OK\ntimeout = 2\n");
      std::string out, err;
      const std::string errors = lab.scratch() + "/list.err";
      ASSERT_EQ(Shell(Cli(xdg, "-v list --json") + " 2>'" + errors + "'", &out), 0) << c.what << "\n" << out;
      std::map<std::string, std::string> states;
      for (const auto& [name, facts] : ByName(out)) states[name] = facts["reachability"].get<std::string>();
      EXPECT_EQ(states, c.states) << c.what << "\n" << out;
      std::ifstream in(errors);
      const std::string said(std::istreambuf_iterator<char>(in), {});
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << "\n" << said;
    });
  }
}

// SSLKEYLOGFILE, which libcurl's TLS library honours, is not honoured: a
// TLS check writes no key there (the lab's server is not trusted by the
// system's store, but its handshake gets far enough for keys).
TEST(CliConnectivity, TlsChecksLogNoKeys) {
  RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok"}}));
    const std::string xdg = WriteConfig(
        lab, std::string("uri = https://") + kCheckHost + "/check\nresponse = TARNWICK OK\ntimeout = 3\n");
    const std::string keys = lab.scratch() + "/keys.log";
    std::string out;
    ASSERT_EQ(Shell("SSLKEYLOGFILE='" + keys + "' " + Cli(xdg, "-v list --json") + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("certificate"), std::string::npos) << out;
    std::ifstream in(keys);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
  });
}

// Reads the child's output up to the end of its next line (at most a
// minute: a bound on a hung test, not a figure).
bool NextLine(ChildProcess& child, std::string* pending, std::string* line) {
  for (int i = 0; i < 600 && pending->find('\n') == std::string::npos; ++i) {
    pollfd ready{child.outputFd(), POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(child.outputFd(), chunk, sizeof chunk);
    if (got <= 0) break;
    pending->append(chunk, static_cast<std::size_t>(got));
  }
  const std::size_t end = pending->find('\n');
  if (end == std::string::npos) return false;
  *line = pending->substr(0, end);
  pending->erase(0, end + 1);
  return true;
}

bool FileHas(const std::string& path, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(path);
    const std::string seen(std::istreambuf_iterator<char>(in), {});
    if (seen.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(CliConnectivity, WatchReportsTheUpstreamLostAndBack) {
  RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"ok"}}));
    const std::string xdg = WriteConfig(
        lab, std::string("uri = http://") + kCheckHost + "/check\nresponse = TARNWICK OK\n"
             "interval = 1\ntimeout = 2\n");
    const std::string errors = lab.scratch() + "/watch.err";
    ChildProcess watch({"/bin/sh", "-c", "exec env " + Cli(xdg, "-v watch --json --count 2") + " 2>'" +
                                             errors + "'"},
                       ChildProcess::Capture::kStdout);
    ASSERT_TRUE(watch.started());
    // Its first listing waited for this result; the next check is a
    // second later, after the upstream is gone.
    ASSERT_TRUE(FileHas(errors, "connectivity check of 10.1.0.0/24 through u1: full"))
        << [&] {
             std::ifstream in(errors);
             return std::string(std::istreambuf_iterator<char>(in), {});
           }();
    lab.StopServer(1);
    std::string pending, line;
    ASSERT_TRUE(NextLine(watch, &pending, &line));
    const json lost = {{"name", "10.1.0.0/24"},
                       {"internet", {{"from", true}, {"to", false}}},
                       {"reachability", {{"from", "full"}, {"to", "limited"}}}};
    EXPECT_EQ(json::parse(line)["changed"], json::array({lost})) << line;
    ASSERT_TRUE(lab.StartServer(1, "ok"));
    ASSERT_TRUE(NextLine(watch, &pending, &line));
    const json back = {{"name", "10.1.0.0/24"},
                       {"internet", {{"from", false}, {"to", true}}},
                       {"reachability", {{"from", "limited"}, {"to", "full"}}}};
    EXPECT_EQ(json::parse(line)["changed"], json::array({back})) << line;
    EXPECT_EQ(watch.WaitExit(kStepLimit), 0);
  });
}

// A portal that goes silent is a change the internet flag cannot tell: a
// watch line says it, and the metrics file is rewritten with it.
TEST(CliConnectivity, APortalGoingSilentIsAChange) {
  RunInNetworkNamespace([&] {
    CheckLab lab;
    ASSERT_TRUE(lab.Start({{"portal"}}));
    const std::string xdg = WriteConfig(
        lab, std::string("uri = http://") + kCheckHost + "/check\nresponse = TARNWICK OK\n"
             "interval = 1\ntimeout = 2\n");
    const std::string metrics = lab.scratch() + "/tarnwick.prom";
    const std::string errors = lab.scratch() + "/watch.err";
    ChildProcess watch({"/bin/sh", "-c", "exec env " + Cli(xdg, "-v watch --count 1") + " 2>'" + errors + "'"},
                       ChildProcess::Capture::kStdout);
    ChildProcess exporter({"/bin/sh", "-c", "exec env " + Cli(xdg, "watch -f prometheus -o '" + metrics + "'") +
                                                " 2>/dev/null"});
    ASSERT_TRUE(watch.started() && exporter.started());
    const std::string portal = "tarnwick_network_reachability{network=\"10.1.0.0/24\",state=\"portal\"} 1";
    ASSERT_TRUE(FileHas(metrics, portal));
    // The watch's first listing waits for its own first result: the
    // portal must be what it started from, however slow its start.
    ASSERT_TRUE(FileHas(errors, "connectivity check of 10.1.0.0/24 through u1: portal"));
    lab.StopServer(1);
    ASSERT_TRUE(lab.StartServer(1, "silent"));
    std::string pending, line;
    ASSERT_TRUE(NextLine(watch, &pending, &line));
    EXPECT_NE(line.find("10.1.0.0/24 reachability portal -> limited"), std::string::npos) << line;
    EXPECT_TRUE(FileHas(metrics, "tarnwick_network_reachability{network=\"10.1.0.0/24\",state=\"limited\"} 1"));
    EXPECT_EQ(watch.WaitExit(kStepLimit), 0);
  });
}

}  // namespace
}  // namespace tarnwick::testing
