// SPDX-License-Identifier: MIT
// Lookups of the netlink provider (from its model, through the socket
// library and into network entries as a watch's listing takes them; a
// one-shot one that builds the model; the snapshot a lookup took before it)
// against a plain
// rtnetlink dump of the same tables, in a namespace of 1,000 interfaces
// (TARNWICK_PAIRS veth pairs, if set, in place of 500), or a router of
// TARNWICK_ROUTES routes (populate_router.sh).
#include <benchmark/benchmark.h>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/netlink/bench_netns.h"
#include "nla/enumerate_networks.h"
#include "platform/netlink/device/device_query.h"
#include "platform/netlink/model/logical_networks.h"
#include "platform/netlink/provider/netlink_provider.h"
#include "platform/netlink/model/rtnl_model.h"

namespace {

constexpr int kDefaultPairs = 500;

// The model's dumps, taken by a model of its own: what a one-shot listing
// reads of the kernel.
int FreshSnapshot(tarnwick::netlink::RtnlSnapshot* out) {
  tarnwick::netlink::RtnlModel model({});
  if (int error = model.CatchUp()) return error;
  *out = model.State();
  return 0;
}

void ProviderLookup(benchmark::State& state) {
  tarnwick::netlink::NetlinkProvider provider;
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  // The first lookup builds the model: not what this measures.
  if (std::unique_ptr<tarnwick::sockets::ProviderLookup> first;
      provider.BeginLookup(query, LUP_RETURN_ALL, &first) == 0) {
    first->End();
  }
  std::size_t networks = 0;
  for (auto _ : state) {
    std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
    if (provider.BeginLookup(query, LUP_RETURN_ALL, &lookup) != 0) {
      state.SkipWithError("BeginLookup failed");
      return;
    }
    const tarnwick::sockets::NetworkResult* result;
    networks = 0;
    while (lookup->Peek(&result) == 0) {
      benchmark::DoNotOptimize(result);
      lookup->Advance();
      ++networks;
    }
    lookup->End();
  }
  state.counters["networks"] = static_cast<double>(networks);
}
BENCHMARK(ProviderLookup)->Unit(benchmark::kMillisecond);

// The socket library's lookups over a provider that is kept, as every
// listing after the first: WSALookupServiceBeginW, then the zero-length
// probe and the fetch of every result, into one buffer, then the end.
// A provider installed with its model built, for lookups that begin after.
void InstallBuiltProvider() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  auto provider = std::make_shared<tarnwick::netlink::NetlinkProvider>();
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  if (std::unique_ptr<tarnwick::sockets::ProviderLookup> first;
      provider->BeginLookup(query, LUP_RETURN_ALL, &first) == 0) {
    first->End();
  }
  tarnwick::sockets::InstallProvider(std::move(provider));
}

void KeptLookupToEnd(benchmark::State& state) {
  InstallBuiltProvider();
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  std::vector<std::uint64_t> buffer(1024);
  std::size_t networks = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    HANDLE lookup = nullptr;
    if (WSALookupServiceBeginW(&query, LUP_RETURN_ALL, &lookup) != 0) {
      state.SkipWithError("WSALookupServiceBeginW failed");
      break;
    }
    networks = 0;
    bytes = 0;
    for (;;) {
      DWORD length = 0;
      if (WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, nullptr) == 0 ||
          WSAGetLastError() != WSAEFAULT) {
        break;
      }
      if (length > buffer.size() * 8) buffer.resize(length / 8 + 1);
      auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer.data());
      if (WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, result) != 0) break;
      benchmark::DoNotOptimize(result->lpBlob);
      ++networks;
      bytes += length;
    }
    WSALookupServiceEnd(lookup);
  }
  tarnwick::sockets::InstallProvider(nullptr);
  state.counters["networks"] = static_cast<double>(networks);
  state.counters["bytes"] = networks ? static_cast<double>(bytes) / networks : 0;
}
BENCHMARK(KeptLookupToEnd)->Unit(benchmark::kMillisecond);

// The same through EnumerateNetworks into network entries: what the CLI's
// watch takes after every change.
void KeptEnumeration(benchmark::State& state) {
  InstallBuiltProvider();
  std::size_t networks = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    NetworkList list;
    if (!EnumerateNetworks(&list)) {
      state.SkipWithError("EnumerateNetworks failed");
      break;
    }
    networks = list.size();
    records = 0;
    for (const NetworkInfo& entry : list) records += entry.blobs.size();
    benchmark::DoNotOptimize(list.data());
  }
  tarnwick::sockets::InstallProvider(nullptr);
  state.counters["networks"] = static_cast<double>(networks);
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(KeptEnumeration)->Unit(benchmark::kMillisecond);

// What the CLI's watch takes after a change: EnumerateNetworksKeeping with
// the last list, every entry kept. With `cold` set, the caches are flushed
// between listings (a 64 MiB write, not timed), as a watch finds them after
// the quiet time between two changes.
void KeptEnumerationKeeping(benchmark::State& state, bool cold) {
  InstallBuiltProvider();
  NetworkList last;
  EnumerateNetworks(&last);
  std::vector<char> flush(cold ? 64 << 20 : 0);
  std::size_t kept = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      for (std::size_t i = 0; i < flush.size(); i += 64) flush[i] = static_cast<char>(i);
      benchmark::ClobberMemory();
      state.ResumeTiming();
    }
    NetworkList list;
    std::vector<bool> keptInPlace;
    int nextError = 0;
    if (!EnumerateNetworksKeeping(&last, &list, &keptInPlace, &nextError)) {
      state.SkipWithError("EnumerateNetworksKeeping failed");
      break;
    }
    kept = static_cast<std::size_t>(std::count(keptInPlace.begin(), keptInPlace.end(), true));
    last = std::move(list);
  }
  tarnwick::sockets::InstallProvider(nullptr);
  state.counters["networks"] = static_cast<double>(last.size());
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK_CAPTURE(KeptEnumerationKeeping, hot, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeptEnumerationKeeping, cold, true)->Unit(benchmark::kMillisecond);

// A one-shot listing: a fresh provider each time, so each lookup builds the
// model (subscribe, dump, apply what arrived meanwhile).
//
// Against PlainDump, at 1,000 interfaces: 3x in-process (351 ms of CPU
// against 119 ms, medians of three) while a whole `tarnwick-cli list` took
// 1.3x, and 1.3-1.6x in-process too at a quieter moment (20-28 ms against
// 15-23 ms; 1.0x at 100 interfaces, 1.5x at 10,000). Not a socket per dump:
// opening, binding and closing one costs some 7 us of CPU, six per build.
// The difference is the kernel's rtnl lock, one for the whole machine:
// the ethtool dump of the device speeds takes it once per device, the
// plain dump once per part of its dumps. While other namespaces change
// links (other builds' tests, containers), every take waits, spinning,
// which counts as CPU: BatchedDeviceQueries took 250 ms then against
// 1.3 ms at rest, and half of this benchmark's CPU was spent in the lock's
// spin, the largest part under the ethtool dump, then the link dump. The
// ratio follows the machine's load, not the lookup; compare runs made at
// the same moment.
void OneShotLookup(benchmark::State& state) {
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  std::uint64_t dumps = 0;
  for (auto _ : state) {
    tarnwick::netlink::NetlinkProvider provider;
    std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
    if (provider.BeginLookup(query, LUP_RETURN_ALL, &lookup) != 0) {
      state.SkipWithError("BeginLookup failed");
      return;
    }
    lookup->End();
    dumps += provider.ModelStats().dumps;
  }
  state.counters["dumps"] =
      benchmark::Counter(static_cast<double>(dumps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(OneShotLookup)->Unit(benchmark::kMillisecond);

// What a lookup did before the model kept its tables: the three dumps, a
// device query per candidate interface, the networks built in one go.
void SnapshotLookup(benchmark::State& state) {
  for (auto _ : state) {
    tarnwick::netlink::RtnlSnapshot kernel;
    if (FreshSnapshot(&kernel) != 0) {
      state.SkipWithError("the dumps failed");
      return;
    }
    tarnwick::netlink::IoctlDeviceQuery devices;
    benchmark::DoNotOptimize(tarnwick::netlink::BuildNetworks(kernel, devices));
  }
}
BENCHMARK(SnapshotLookup)->Unit(benchmark::kMillisecond);

// Only the model's subscription and three dumps, without device queries and networks.
void ProviderDumpsOnly(benchmark::State& state) {
  for (auto _ : state) {
    tarnwick::netlink::RtnlSnapshot kernel;
    if (FreshSnapshot(&kernel) != 0) {
      state.SkipWithError("the dumps failed");
      return;
    }
    benchmark::DoNotOptimize(kernel);
  }
}
BENCHMARK(ProviderDumpsOnly)->Unit(benchmark::kMillisecond);

// The ioctls of one lookup: wireless and speed of every interface.
void DeviceQueries(benchmark::State& state) {
  tarnwick::netlink::RtnlSnapshot kernel;
  FreshSnapshot(&kernel);
  for (auto _ : state) {
    tarnwick::netlink::IoctlDeviceQuery devices;
    for (const auto& link : kernel.links) benchmark::DoNotOptimize(devices.Query(link));
  }
}
BENCHMARK(DeviceQueries)->Unit(benchmark::kMillisecond);

// The same in one batch, as the model asks them: speeds from one ethtool
// netlink dump where the kernel has that family.
void BatchedDeviceQueries(benchmark::State& state) {
  tarnwick::netlink::RtnlSnapshot kernel;
  FreshSnapshot(&kernel);
  for (auto _ : state) {
    tarnwick::netlink::IoctlDeviceQuery devices;
    tarnwick::netlink::DeviceBatch batch(devices, kernel.links.size());
    for (const auto& link : kernel.links) benchmark::DoNotOptimize(devices.Query(link));
  }
}
BENCHMARK(BatchedDeviceQueries)->Unit(benchmark::kMillisecond);

// Building the networks from a snapshot taken once (no kernel calls).
void BuildOnly(benchmark::State& state) {
  tarnwick::netlink::RtnlSnapshot kernel;
  FreshSnapshot(&kernel);
  struct Fixed : tarnwick::netlink::DeviceQuery {
    tarnwick::netlink::DeviceInfo Query(const tarnwick::netlink::LinkRecord&) override {
      return {6, 10'000'000};
    }
  } devices;
  for (auto _ : state) benchmark::DoNotOptimize(tarnwick::netlink::BuildNetworks(kernel, devices));
}
BENCHMARK(BuildOnly)->Unit(benchmark::kMillisecond);

int CountMessage(const nlmsghdr*, void* data) {
  ++*static_cast<int*>(data);
  return MNL_CB_OK;
}

// What any rtnetlink client does: a socket, then a dump of each table,
// every message received and looked at.
void PlainDump(benchmark::State& state) {
  std::vector<char> buffer(64 * 1024);
  int messages = 0;
  for (auto _ : state) {
    mnl_socket* socket = mnl_socket_open(NETLINK_ROUTE);
    mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID);
    const unsigned port = mnl_socket_get_portid(socket);
    messages = 0;
    unsigned seq = 0;
    for (std::uint16_t type : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
      char request[64] = {};
      nlmsghdr* nlh = mnl_nlmsg_put_header(request);
      nlh->nlmsg_type = type;
      nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
      nlh->nlmsg_seq = ++seq;
      auto* info = static_cast<rtgenmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifinfomsg)));
      info->rtgen_family = AF_UNSPEC;
      mnl_socket_sendto(socket, nlh, nlh->nlmsg_len);
      for (;;) {
        const ssize_t got = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
        if (got <= 0) break;
        if (mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), seq, port, CountMessage,
                       &messages) <= MNL_CB_STOP) {
          break;
        }
      }
    }
    mnl_socket_close(socket);
  }
  state.counters["messages"] = messages;
}
BENCHMARK(PlainDump)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* pairs = std::getenv("TARNWICK_PAIRS");
  const char* routes = std::getenv("TARNWICK_ROUTES");
  const int count = pairs ? std::atoi(pairs) : kDefaultPairs;
  const bool entered =
      routes ? bench::EnterNamespace(std::string(TARNWICK_BENCH_DIR "/populate_router.sh ") +
                                     std::to_string(std::atoi(routes)))
             : bench::EnterPopulatedNamespace(count > 0 ? count : kDefaultPairs);
  if (!entered) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
