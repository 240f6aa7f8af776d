// SPDX-License-Identifier: MIT
// The rtnl model over a scripted kernel: its dumps (the kernel's answers,
// strangers' datagrams, errors, interrupted dumps retaken), its events, and
// an overflow of its socket resynchronised.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/debug_output.h"
#include "platform/netlink/model/rtnl_model.h"
#include "tests/netlink/scripted_kernel.h"

namespace {

using namespace rtnl_test;
using tarnwick::netlink::NetworkList;
using tarnwick::netlink::RtnlModel;
using tarnwick::netlink::RtnlSnapshot;

// A well-behaved kernel with one link, one address and a default route;
// `doneFlags` on the end of each dump.
std::vector<Incoming> Kernel(std::uint16_t type, std::uint32_t seq, std::uint16_t doneFlags = 0) {
  Datagram d;
  if (type == RTM_GETLINK) PutLink(d, {2, "eth0"}, seq, kPort);
  if (type == RTM_GETADDR) PutAddress(d, {2, "10.0.0.1", 24}, seq, kPort);
  if (type == RTM_GETROUTE) {
    PutRoute(d, {AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, {2}}, seq, kPort);
    PutRoute(d, {AF_INET, 0, RT_TABLE_LOCAL, RTN_LOCAL, {3}}, seq, kPort);
  }
  return Answer(d, seq, doneFlags);
}

struct Built {
  int error;
  RtnlSnapshot state;
  int transports;
};

Built Build(const Script& script, int attempts = 3) {
  ScriptedKernel kernel{script};
  auto model = kernel.Model(attempts);
  const int error = model->CatchUp();
  return {error, model->State(), *kernel.transports};
}

TEST(ModelDumps, ReadLinksAddressesAndTheLinksThatCarryInternet) {
  const Built b = Build([](std::uint16_t type, std::uint32_t seq, int) { return Kernel(type, seq); });
  ASSERT_EQ(b.error, 0);
  ASSERT_EQ(b.state.links.size(), 1u);
  EXPECT_EQ(b.state.links[0].name, "eth0");
  ASSERT_EQ(b.state.addresses.size(), 1u);
  EXPECT_TRUE(b.state.routesKnown);
  EXPECT_EQ(b.state.internetInterfaces, std::vector<int>{2});
  EXPECT_EQ(b.transports, 5);  // one per table
}

TEST(ModelDumps, IgnoreDatagramsThatTheKernelDidNotSend) {
  const Built b = Build([](std::uint16_t type, std::uint32_t seq, int) {
    // Someone else's datagram comes first: a fake link and a premature end.
    Datagram fake;
    PutLink(fake, {9, "evil0"}, seq, kPort);
    PutDone(fake, seq, kPort);
    std::vector<Incoming> out{{fake.Bytes(), 31337, 0}};
    for (auto& real : Kernel(type, seq)) out.push_back(std::move(real));
    return out;
  });
  ASSERT_EQ(b.error, 0);
  ASSERT_EQ(b.state.links.size(), 1u);
  EXPECT_EQ(b.state.links[0].name, "eth0");
}

TEST(ModelDumps, RetakeAnInterruptedDumpOnAFreshSocket) {
  // The link dump on the first socket is interrupted; the second sees the
  // changed table.
  const Built b = Build([](std::uint16_t type, std::uint32_t seq, int transport) {
    if (type != RTM_GETLINK) return Kernel(type, seq);
    Datagram d;
    PutLink(d, {2, transport == 0 ? "old0" : "new0"}, seq, kPort);
    return Answer(d, seq, transport == 0 ? NLM_F_DUMP_INTR : 0);
  });
  ASSERT_EQ(b.error, 0);
  EXPECT_EQ(b.transports, 6);
  ASSERT_EQ(b.state.links.size(), 1u);
  EXPECT_EQ(b.state.links[0].name, "new0");
}

// Every attempt at the address dump is interrupted and repeats an address,
// as a dump that restarts may; it is taken as it is, each address once, and
// taken again once the retake is due (not given up).
TEST(ModelDumps, KeepAnInterruptedDumpWithoutDuplicatesAndRetakeItLater) {
  std::atomic<bool> settled{false};
  ScriptedKernel kernel{[&](std::uint16_t type, std::uint32_t seq, int) {
    if (type != RTM_GETADDR) return Kernel(type, seq);
    Datagram d;
    PutAddress(d, {2, "10.0.0.1", 24}, seq, kPort);
    PutAddress(d, {2, "10.0.0.1", 24}, seq, kPort);
    if (settled) PutAddress(d, {2, "10.0.0.2", 24}, seq, kPort);
    return Answer(d, seq, settled ? 0 : NLM_F_DUMP_INTR);
  }};
  auto model = kernel.Model(2);
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->State().addresses.size(), 1u);
  const int due = model->RetakeTimeoutMs();
  ASSERT_GE(due, 0) << "no retake scheduled";

  settled = true;
  const std::uint64_t changes = model->ChangeCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(due + 1));
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->State().addresses.size(), 2u);
  EXPECT_EQ(model->Stats().retakes, 1u);
  EXPECT_GT(model->ChangeCount(), changes);
  EXPECT_EQ(model->RetakeTimeoutMs(), -1);
}

// Bad answers to one dump and what they lead to.
struct BadAnswer {
  const char* what;
  std::uint16_t dump;
  std::function<void(Datagram&, std::uint32_t seq)> answer;
  int error;         // of the model's first catch-up
  bool routesKnown;  // when it succeeds
};

class BadAnswers : public ::testing::TestWithParam<BadAnswer> {};

TEST_P(BadAnswers, AreReportedByName) {
  SCOPED_TRACE(GetParam().what);
  const Built b = Build([](std::uint16_t type, std::uint32_t seq, int) {
    if (type != GetParam().dump) return Kernel(type, seq);
    Datagram d;
    GetParam().answer(d, seq);
    return std::vector<Incoming>{{d.Bytes(), 0, 0}};
  });
  EXPECT_EQ(b.error, GetParam().error);
  if (b.error == 0) {
    EXPECT_EQ(b.state.routesKnown, GetParam().routesKnown);
    EXPECT_TRUE(b.state.internetInterfaces.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, BadAnswers,
    ::testing::Values(
        BadAnswer{"NLMSG_ERROR carries the kernel's errno", RTM_GETLINK,
                  [](Datagram& d, std::uint32_t seq) { PutError(d, seq, kPort, -EPERM); }, EPERM,
                  false},
        BadAnswer{"an error carried by NLMSG_DONE", RTM_GETADDR,
                  [](Datagram& d, std::uint32_t seq) {
                    PutAddress(d, {2, "10.0.0.1", 24}, seq, kPort);
                    PutDone(d, seq, kPort, -EMSGSIZE);
                  },
                  EMSGSIZE, false},
        BadAnswer{"a message with another sequence number", RTM_GETLINK,
                  [](Datagram& d, std::uint32_t seq) {
                    PutLink(d, {2, "eth0"}, seq + 1, kPort);
                    PutDone(d, seq, kPort);
                  },
                  EPROTO, false},
        BadAnswer{"a message for another port", RTM_GETLINK,
                  [](Datagram& d, std::uint32_t seq) {
                    PutLink(d, {2, "eth0"}, seq, kPort + 1);
                    PutDone(d, seq, kPort);
                  },
                  EPROTO, false},
        BadAnswer{"a truncated NLMSG_ERROR", RTM_GETLINK,
                  [](Datagram& d, std::uint32_t seq) { d.Add(NLMSG_ERROR, seq, kPort, 0); },
                  EBADMSG, false},
        BadAnswer{"a failed route dump leaves internet unknown", RTM_GETROUTE,
                  [](Datagram& d, std::uint32_t seq) { PutError(d, seq, kPort, -EOPNOTSUPP); }, 0,
                  false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Rules and nexthops that cannot be read: a kernel without policy routing
// or nexthop objects. Its main table is still read, by the kernel's own
// rules.
TEST(ModelDumps, RulesOrNexthopsThatCannotBeReadLeaveTheMainTable) {
  for (std::uint16_t failing : {RTM_GETRULE, RTM_GETNEXTHOP}) {
    const Built b = Build([failing](std::uint16_t type, std::uint32_t seq, int) {
      if (type != failing) return Kernel(type, seq);
      Datagram d;
      PutError(d, seq, kPort, -EOPNOTSUPP);
      return std::vector<Incoming>{{d.Bytes(), 0, 0}};
    });
    ASSERT_EQ(b.error, 0);
    EXPECT_TRUE(b.state.routesKnown);
    EXPECT_EQ(b.state.internetInterfaces, std::vector<int>{2}) << failing;
  }
}

// A nexthop deleted takes the routes that use it without an event: they
// are dropped at once, and only the nexthops are dumped again.
TEST(ModelEvents, ANexthopDeletedTakesItsRoutesAndIsFollowedByANexthopDump) {
  auto deleted = std::make_shared<bool>(false);
  ScriptedKernel kernel{[deleted](std::uint16_t type, std::uint32_t seq, int) {
    Datagram d;
    if (type == RTM_GETLINK) PutLink(d, {2, "eth0"}, seq, kPort);
    if (type == RTM_GETADDR) PutAddress(d, {2, "10.0.0.1", 24}, seq, kPort);
    if (!*deleted && type == RTM_GETNEXTHOP) PutNexthop(d, {1, 2}, seq, kPort);
    if (!*deleted && type == RTM_GETROUTE) {
      PutRoute(d, {AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, {}, {}, 1}, seq, kPort);
    }
    return Answer(d, seq);
  }};
  auto model = kernel.Model();
  ASSERT_EQ(model->CatchUp(), 0);
  ASSERT_EQ(model->State().internetInterfaces, std::vector<int>{2});
  const std::uint64_t dumps = model->Stats().dumps;

  *deleted = true;
  Datagram gone;
  nlmsghdr* m = PutNexthop(gone, {1, 2});
  m->nlmsg_type = RTM_DELNEXTHOP;
  kernel.listener->Queue(gone);
  const std::uint64_t routeDumps = model->Stats().routeDumps;
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->Stats().dumps, dumps + 1);
  EXPECT_EQ(model->Stats().routeDumps, routeDumps);
  EXPECT_TRUE(model->State().routes.empty());
  EXPECT_TRUE(model->State().internetInterfaces.empty());
}

// The kernel of the event tests: what `links` says, and no routes.
struct Tables {
  std::vector<Link> links;
  std::vector<Address> addresses;
};

Script Dumping(const std::shared_ptr<Tables>& tables) {
  return [tables](std::uint16_t type, std::uint32_t seq, int) {
    Datagram d;
    if (type == RTM_GETLINK) {
      for (const Link& link : tables->links) PutLink(d, link, seq, kPort);
    }
    if (type == RTM_GETADDR) {
      for (const Address& address : tables->addresses) PutAddress(d, address, seq, kPort);
    }
    return Answer(d, seq);
  };
}

TEST(ModelEvents, AreTakenOnlyFromTheKernel) {
  auto tables = std::make_shared<Tables>(Tables{{{2, "eth0"}}, {}});
  ScriptedKernel kernel{Dumping(tables)};
  auto model = kernel.Model();
  ASSERT_EQ(model->CatchUp(), 0);
  const std::uint64_t changes = model->ChangeCount();

  Datagram stranger;
  PutLink(stranger, {9, "evil0"});
  kernel.listener->Queue(stranger, 31337);
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->State().links.size(), 1u);
  EXPECT_EQ(model->ChangeCount(), changes);

  Datagram real;
  PutLink(real, {9, "eth9"});
  kernel.listener->Queue(real);
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->State().links.size(), 2u);
  EXPECT_GT(model->ChangeCount(), changes);
}

// Events were lost: the next catch-up reads every table again, counts a
// change, and asks a link that was replaced under the same index about its
// device again (its cached facts were another device's).
TEST(ModelEvents, AnOverflowResynchronisesFromFreshDumps) {
  auto tables = std::make_shared<Tables>(
      Tables{{{2, "eth0"}, {3, "eth1"}}, {{2, "10.0.0.1", 24}, {3, "10.0.1.1", 24}}});
  ScriptedKernel kernel{Dumping(tables)};
  auto model = kernel.Model();
  std::shared_ptr<const NetworkList> before;
  ASSERT_EQ(model->Networks(&before), 0);
  ASSERT_EQ(before->size(), 2u);
  const std::uint64_t changes = model->ChangeCount();
  const int queries = *kernel.deviceQueries;

  tables->links[0].name = "wlan0";  // index 2 is another device now
  tables->links.push_back({4, "eth2"});
  kernel.listener->Overflow();
  std::shared_ptr<const NetworkList> after;
  ASSERT_EQ(model->Networks(&after), 0);
  EXPECT_EQ(model->Stats().resyncs, 1u);
  EXPECT_GT(model->ChangeCount(), changes);
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ((*after)[0]->comment, u"wlan0");
  EXPECT_NE((*after)[0]->blob, (*before)[0]->blob) << "the old device's facts were kept";
  EXPECT_EQ(*kernel.deviceQueries, queries + 2);  // wlan0 and eth2; eth1's facts stay

  // Nothing changed since: the same list.
  std::shared_ptr<const NetworkList> again;
  ASSERT_EQ(model->Networks(&again), 0);
  EXPECT_EQ(again, after);
}

// A link's speed may change with its flags (carrier, negotiation), so a
// link that goes down and up again is asked again; one whose driver tells
// no speed at all is not (each question waits for the host's rtnl lock).
TEST(ModelEvents, AFlagChangeAsksAgainOnlyADeviceThatTellsASpeed) {
  auto tables = std::make_shared<Tables>(
      Tables{{{2, "eth0"}, {3, "ifb0"}}, {{2, "10.0.0.1", 24}, {3, "10.0.1.1", 24}}});
  ScriptedKernel kernel{Dumping(tables)};
  auto model = kernel.Model();
  std::shared_ptr<const NetworkList> networks;
  ASSERT_EQ(model->Networks(&networks), 0);
  ASSERT_EQ(networks->size(), 2u);
  const int queries = *kernel.deviceQueries;

  for (const std::uint32_t flags : {0u, unsigned{IFF_UP | IFF_LOWER_UP}}) {
    Datagram toggle;
    PutLink(toggle, {2, "eth0", flags});
    PutLink(toggle, {3, "ifb0", flags});
    kernel.listener->Queue(toggle);
    ASSERT_EQ(model->Networks(&networks), 0);
  }
  ASSERT_EQ(networks->size(), 2u);
  EXPECT_EQ(*kernel.deviceQueries, queries + 1);  // eth0 alone

  // Renamed, it may be another device: asked again.
  Datagram renamed;
  PutLink(renamed, {3, "ifb1"});
  kernel.listener->Queue(renamed);
  ASSERT_EQ(model->Networks(&networks), 0);
  EXPECT_EQ(*kernel.deviceQueries, queries + 2);
}

// What was queued before an overflow is older than what the kernel dropped:
// applied over the fresh dump, it would take the model back in time. It is
// dropped, and what comes after the dump is applied again. An event that
// cannot be read is lost input too: the tables are read again.
TEST(ModelEvents, AfterAnOverflowNothingQueuedBeforeItIsAppliedOverTheDump) {
  auto tables = std::make_shared<Tables>(Tables{{{2, "eth0"}, {3, "eth1"}}, {}});
  ScriptedKernel kernel{Dumping(tables)};
  auto model = kernel.Model();
  ASSERT_EQ(model->CatchUp(), 0);

  // eth2 came and went, eth0 went and came back, many times over; the
  // last events were lost, so the queue (longer than one catch-up reads)
  // holds older ones only.
  kernel.listener->Overflow();
  for (int i = 0; i < 300; ++i) {
    Datagram stale;
    PutLink(stale, {4, "eth2"});
    kernel.listener->Queue(stale);
    Datagram staleToo;
    PutLink(staleToo, {2, "eth0"})->nlmsg_type = RTM_DELLINK;
    kernel.listener->Queue(staleToo);
  }
  ASSERT_EQ(model->CatchUp(), 0);
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->Stats().resyncs, 1u);
  EXPECT_EQ(model->Stats().dropped, 600u);
  ASSERT_EQ(model->State().links.size(), 2u);
  EXPECT_EQ(model->State().links[0].name, "eth0");
  EXPECT_EQ(model->State().links[1].name, "eth1");

  // Events after it count again.
  Datagram later;
  PutLink(later, {5, "eth5"});
  kernel.listener->Queue(later);
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->State().links.size(), 3u);

  // An event that cannot be read: read every table again.
  tables->links.push_back({6, "eth6"});
  Datagram bad;
  bad.Add(RTM_NEWLINK, 0, 0);  // no header
  kernel.listener->Queue(bad);
  ASSERT_EQ(model->CatchUp(), 0);
  EXPECT_EQ(model->Stats().resyncs, 2u);
  EXPECT_EQ(model->State().links.size(), 3u);  // eth0, eth1, eth6: eth5 was never dumped
  EXPECT_EQ(model->State().links.back().name, "eth6");
}

// With -v, what the model drops or does again is one line each on
// standard error; without it, nothing.
class CapturedStderr {
 public:
  CapturedStderr() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~CapturedStderr() {
    Restore();
    std::fclose(file_);
  }
  std::string Take() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

std::string WhatTheModelSays(bool verbose) {
  auto tables = std::make_shared<Tables>(Tables{{{2, "eth0"}}, {}});
  ScriptedKernel kernel{Dumping(tables)};
  auto model = kernel.Model();
  EXPECT_EQ(model->CatchUp(), 0);
  tarnwick::kernel::CopyDebugOutputToStderr(verbose);
  CapturedStderr captured;
  Datagram stranger;
  PutLink(stranger, {9, "evil0"});
  kernel.listener->Queue(stranger, 31337);
  Datagram bad;
  bad.Add(RTM_NEWADDR, 0, 0);  // no header
  kernel.listener->Queue(bad);
  kernel.listener->Overflow();
  EXPECT_EQ(model->CatchUp(), 0);
  tarnwick::kernel::CopyDebugOutputToStderr(false);
  return captured.Take();
}

TEST(ModelDiagnostics, SayWhatWasDroppedOrRedoneOnlyWhenVerbose) {
  EXPECT_EQ(WhatTheModelSays(false), "");
  const std::string said = WhatTheModelSays(true);
  for (const char* line : {"ignored an event datagram from port 31337: not from the kernel\n",
                           "ignored an RTM_NEWADDR message: shorter than its header; reading "
                           "every table again\n",
                           "events were lost (No buffer space available); reading every table "
                           "again\n"}) {
    EXPECT_NE(said.find(line), std::string::npos) << line << "\nin:\n" << said;
  }
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
}

}  // namespace
