// SPDX-License-Identifier: MIT
// Enumeration and report of many snapshot-provider networks: the time per
// network should stay flat from 1,000 to 10,000 networks.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/report/network_report.h"
#include "nla/enumerate_networks.h"
#include "platform/replay/replay_provider.h"
#include "tests/nla/nla_blob_builder.h"

namespace {

namespace test = tarnwick::test;

// Networks like the kernel's: a subnet name, its interfaces, an interface
// blob per interface and a connectivity blob last.
std::vector<tarnwick::sockets::NetworkResult> Networks(int count) {
  std::vector<tarnwick::sockets::NetworkResult> results;
  results.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string name = "eth" + std::to_string(i);
    std::u16string subnet = u"10.";
    for (char c : std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24") subnet += c;
    // The two connectivity arguments cycle with periods 4 and 3, so their pairs repeat after 12
    // networks. For i = 5 they are 1 and 2. The report code thus meets varied records instead of
    // one repeated case.
    results.push_back({subnet, std::u16string(name.begin(), name.end()), std::nullopt, std::nullopt,
                       test::Chain({test::InterfaceBlob(6, 1000000, name),
                                    test::ConnectivityBlob(i % 4, i % 3)}),
                       {}});
  }
  return results;
}

class EnumerationFixture : public benchmark::Fixture {
 public:
  // Builds the blobs before the timed loop, so their cost stays out of the result. The provider is
  // installed process-wide, which is why TearDown takes it out again before the next size installs
  // its own.
  void SetUp(const benchmark::State& state) override {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    tarnwick::sockets::InstallProvider(std::make_shared<tarnwick::replay::ReplayProvider>(
        Networks(static_cast<int>(state.range(0)))));
  }
  void TearDown(const benchmark::State&) override { tarnwick::sockets::InstallProvider(nullptr); }
};

// One List press without the controls: enumerate, render every record,
// convert the report.
BENCHMARK_DEFINE_F(EnumerationFixture, EnumerateAndReport)(benchmark::State& state) {
  // The list and the report are made anew in each pass, so allocating and freeing them is part of
  // the measured time.
  for (auto _ : state) {
    NetworkList networks;
    if (!EnumerateNetworks(&networks)) state.SkipWithError("enumeration failed");
    ReportText report;
    for (const NetworkInfo& entry : networks) {
      for (const auto& record : entry.blobs) {
        benchmark::DoNotOptimize(InternetStatusText(record.get()));
        benchmark::DoNotOptimize(TypeCellText(record.get()));
        AppendBlobReport(record.get(), &report);
      }
    }
    benchmark::DoNotOptimize(ReportToDisplayText(report));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The rate would be networks per second; kInvert turns it into seconds per network. If a pass
  // over 1,000 networks takes 2 ms, the counter shows 2 microseconds, and a linear enumeration
  // shows about the same for 10,000.
  state.counters["per_network"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_REGISTER_F(EnumerationFixture, EnumerateAndReport)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// Same provider and same counters as EnumerateAndReport, so the difference between the two is the
// cost of rendering.
BENCHMARK_DEFINE_F(EnumerationFixture, EnumerateOnly)(benchmark::State& state) {
  for (auto _ : state) {
    NetworkList networks;
    if (!EnumerateNetworks(&networks)) state.SkipWithError("enumeration failed");
    benchmark::DoNotOptimize(networks.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_network"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_REGISTER_F(EnumerationFixture, EnumerateOnly)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
