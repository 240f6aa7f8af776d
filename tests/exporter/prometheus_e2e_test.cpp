// SPDX-License-Identifier: MIT
// The whole path with the real engine, on loopback in a network namespace
// of the test's own: the watch writes its file into a textfile directory,
// node_exporter serves it, Prometheus scrapes it every second, and a default
// route removed in the namespace turns tarnwick_network_internet from 1 to 0
// in Prometheus' query API.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/netns.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ChildProcess;
using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::ScratchDirectory;
using tarnwick::testing::Sh;
using Clock = std::chrono::steady_clock;

// The same absolute paths serve the skip check and the child processes, so what is checked is what
// runs.
constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr const char* kNodeExporter = "/usr/bin/prometheus-node-exporter";

// A port of 127.0.0.1 that nothing listens on (in the namespace's own
// loopback, which no one else uses).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  // The port is still zero here, so bind lets the kernel pick one and getsockname reads it back;
  // if either fails, -1 is returned and the caller's ASSERT_GT stops the test.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The body of an HTTP/1.0 GET from 127.0.0.1:port, or none (no server yet,
// an error status).
std::optional<std::string> HttpGet(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  // While no server listens, connect fails, the response stays empty and the check at the end
  // returns none, which the polling callers take as "not yet".
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // HTTP/1.0 without keep-alive has the server close after its answer, so the end of the stream
    // marks the end of the body. The target goes in as it stands: callers must percent-encode it.
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      pollfd ready{fd, POLLIN, 0};
      // The five seconds bound each wait, not the whole answer. A timeout ends the loop as a close
      // does, and what has arrived by then is judged below.
      while (poll(&ready, 1, 5000) == 1) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        response.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  close(fd);
  const std::size_t body = response.find("\r\n\r\n");
  // "HTTP/1." fills indices 0 to 6 and the minor version 7, so in "HTTP/1.0 200 OK" the first "
  // 200 " is at 8. One found only later, in a header or the body, does not count.
  if (!response.starts_with("HTTP/1.") || response.find(" 200 ") != 8 || body == std::string::npos) {
    return std::nullopt;
  }
  return response.substr(body + 4);
}

// tarnwick_network_internet of 10.7.0.0/24 as Prometheus has it now: "1",
// "0", or "" while it has none.
std::string InternetInPrometheus(int port) {
  const std::optional<std::string> body = HttpGet(
      port, "/api/v1/query?query=tarnwick_network_internet%7Bnetwork%3D%2210.7.0.0%2F24%22%7D");
  if (!body) return "";
  // With false as the last argument a malformed body gives a discarded value instead of an
  // exception.
  const nlohmann::json answer = nlohmann::json::parse(*body, nullptr, false);
  if (answer.is_discarded() || answer.value("status", "") != "success") return "";
  const nlohmann::json& result = answer["data"]["result"];
  // An empty result means no sample yet; several series would leave it open which one is meant.
  // Both count as no value, and past this line result[0] exists.
  if (!result.is_array() || result.size() != 1) return "";
  // A sample is a pair of time and text, such as [1700000000.5, "1"], so index 1 is a string and
  // callers compare with "1", not 1.
  return result[0]["value"][1].get<std::string>();
}

// Polls until Prometheus has `value`: how long that took, or none after
// `limit`.
std::optional<Clock::duration> WaitForValue(int port, const std::string& value,
                                            std::chrono::seconds limit) {
  const Clock::time_point start = Clock::now();
  // The limit is checked only between queries, so a slow one can overrun it. The time returned
  // includes the last query and up to about 100 ms of sleep.
  while (Clock::now() - start < limit) {
    if (InternetInPrometheus(port) == value) return Clock::now() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

TEST(PrometheusEndToEnd, ALostDefaultRouteReachesPrometheusQueries) {
  if (access(kPrometheus, X_OK) != 0 || access(kNodeExporter, X_OK) != 0) {
    GTEST_SKIP() << "prometheus and prometheus-node-exporter are not installed "
                    "(scripts/install-deps installs them)";
  }
  RunInNetworkNamespace([] {
    // The order matters: the default route can be added only once va is up with an address whose
    // subnet holds the gateway.
    ASSERT_TRUE(Sh({"ip link set lo up", "ip link add va type veth peer name vb",
                    "ip addr add 10.7.0.1/24 dev va", "ip link set va up", "ip link set vb up",
                    "ip route add default via 10.7.0.254 dev va"}));
    // Declared before the three children, so it is destroyed after them.
    ScratchDirectory scratch("tarnwick-prometheus");
    const fs::path textfiles = scratch.path() / "textfile";
    fs::create_directory(textfiles);
    const int exporterPort = FreePort();
    const int prometheusPort = FreePort();
    ASSERT_GT(exporterPort, 0);
    ASSERT_GT(prometheusPort, 0);
    // Each probe socket is closed before the next is opened, so the kernel could give the same
    // port twice.
    ASSERT_NE(exporterPort, prometheusPort);
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Prometheus starts.
    std::ofstream(scratch.path() / "prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
           "scrape_configs:\n  - job_name: node\n    static_configs:\n"
           "      - targets: ['127.0.0.1:"
        << exporterPort << "']\n";

    ChildProcess watch({TARNWICK_CLI_PATH, "--no-probe", "watch", "--format=prometheus", "--output",
                        (textfiles / "tarnwick.prom").string()});
    ChildProcess exporter({kNodeExporter,
                           "--web.listen-address=127.0.0.1:" + std::to_string(exporterPort),
                           "--collector.disable-defaults", "--collector.textfile",
                           "--collector.textfile.directory=" + textfiles.string()},
                          ChildProcess::Capture::kStdoutAndStderr);
    ChildProcess prometheus({kPrometheus, "--config.file=" + (scratch.path() / "prometheus.yml").string(),
                             "--storage.tsdb.path=" + (scratch.path() / "data").string(),
                             "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                            ChildProcess::Capture::kStdoutAndStderr);
    ASSERT_TRUE(watch.started() && exporter.started() && prometheus.started());

    // Seeing "1" first makes the later "0" a transition and not a starting value; the wait also
    // covers the start of all three processes.
    const auto before = WaitForValue(prometheusPort, "1", std::chrono::seconds(60));
    ASSERT_TRUE(before) << "Prometheus never had the network with internet; node_exporter says:\n"
                        << HttpGet(exporterPort, "/metrics").value_or("(nothing)");

    // Only the route goes: va keeps its address, so the network should stay listed with the value
    // 0. A vanished series would read as "" and never match.
    ASSERT_TRUE(Sh({"ip route del default"}));
    const auto after = WaitForValue(prometheusPort, "0", std::chrono::seconds(30));
    ASSERT_TRUE(after) << "still " << InternetInPrometheus(prometheusPort);
    std::printf("internet 1 -> 0 in Prometheus' query API %lld ms after the route went\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(*after).count()));
    const std::optional<std::string> changes =
        HttpGet(prometheusPort, "/api/v1/query?query=tarnwick_changes_total");
    ASSERT_TRUE(changes);
    const nlohmann::json result = nlohmann::json::parse(*changes, nullptr, false)["data"]["result"];
    ASSERT_EQ(result.size(), 1u) << *changes;
    // "node" is the job_name written to prometheus.yml above, which ties the sample to that
    // scrape.
    EXPECT_EQ(result[0]["metric"]["job"], "node") << *changes;
    // Values are text here too; any count but "0" passes, since the exact number of changes is not
    // fixed.
    EXPECT_NE(result[0]["value"][1], "0") << "the change is counted: " << *changes;
  });
}

}  // namespace
