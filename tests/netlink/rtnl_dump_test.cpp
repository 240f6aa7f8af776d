// SPDX-License-Identifier: MIT
// Dumps and snapshots over a scripted transport: the kernel's answers,
// strangers' datagrams, errors and interrupted dumps.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/netlink/rtnl_dump.h"
#include "tests/netlink/rtnl_messages.h"

namespace {

using namespace rtnl_test;
using tarnwick::netlink::KernelState;
using tarnwick::netlink::NetlinkTransport;
using tarnwick::netlink::ReadKernelState;
using tarnwick::netlink::TransportFactory;

// Feeds ReadKernelState scripted datagrams in place of a kernel socket, then checks the snapshot,
// the error and how many transports were opened. A Script turns a request's type, sequence number
// and attempt into the datagrams that answer it; ScriptedTransport calls it in Send and hands the
// queued datagrams out through Receive. Take joins the two with a factory that numbers the
// transports, so a script can answer a retry differently. Kernel is the well-behaved answer that
// most scripts start from, and kPort is the port id that its messages are addressed to.
constexpr std::uint32_t kPort = 4242;

struct Incoming {
  std::vector<std::uint8_t> bytes;
  // The kernel sends from port id 0, so any other value marks a datagram from another process.
  std::uint32_t sender = 0;
};

// Answers each request with what the script makes of its type and sequence.
using Script = std::function<std::vector<Incoming>(std::uint16_t type, std::uint32_t seq,
                                                   int attempt)>;

class ScriptedTransport : public NetlinkTransport {
 public:
  ScriptedTransport(const Script& script, int attempt) : script_(script), attempt_(attempt) {}
  std::uint32_t PortId() const override { return kPort; }
  int Fd() const override { return -1; }
  int Send(const nlmsghdr* request) override {
    // The whole answer is queued before the first Receive, so a script can split a dump over
    // several datagrams by returning several entries.
    for (auto& datagram : script_(request->nlmsg_type, request->nlmsg_seq, attempt_)) {
      queue_.push_back(std::move(datagram));
    }
    return 0;
  }
  int Receive(void* buffer, std::size_t size, std::size_t* received, std::uint32_t* sender,
              bool) override {
    if (queue_.empty()) return EAGAIN;  // the script forgot its NLMSG_DONE
    Incoming next = std::move(queue_.front());
    queue_.pop_front();
    // The datagram has already left the queue, so one that is too big for the buffer is dropped
    // and the next Receive gets the one after it.
    if (next.bytes.size() > size) return EMSGSIZE;
    std::memcpy(buffer, next.bytes.data(), next.bytes.size());
    *received = next.bytes.size();
    *sender = next.sender;
    return 0;
  }

 private:
  // A reference, not a copy: the script has to outlive the transport. In Take it belongs to the
  // caller and so outlives the whole read.
  const Script& script_;
  const int attempt_;
  std::deque<Incoming> queue_;
};

struct Snapshot {
  int error;
  // Counts the factory's calls. As an interrupted snapshot is retaken on a fresh transport, it is
  // also the number of attempts made.
  int transportsOpened;
  KernelState state;
};

Snapshot Take(const Script& script, int attempts = 3) {
  Snapshot s{0, 0, {}};
  // The post-increment gives the first transport attempt 0 and leaves the count at 1.
  TransportFactory factory = [&](std::unique_ptr<NetlinkTransport>* out) {
    *out = std::make_unique<ScriptedTransport>(script, s.transportsOpened++);
    return 0;
  };
  s.error = ReadKernelState(factory, attempts, &s.state);
  return s;
}

// A well-behaved kernel with one link, one address and a default route.
std::vector<Incoming> Kernel(std::uint16_t type, std::uint32_t seq, std::uint16_t doneFlags = 0) {
  // A request of any other type gets a lone NLMSG_DONE, which is an empty dump.
  Datagram d;
  if (type == RTM_GETLINK) PutLink(d, {2, "eth0"}, seq, kPort);
  if (type == RTM_GETADDR) PutAddress(d, {2, "10.0.0.1", 24}, seq, kPort);
  if (type == RTM_GETROUTE) {
    PutRoute(d, {AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, {2}}, seq, kPort);
    // Also has destination length 0, but it is a local route in the local table, so interface 3
    // must not turn up among the default routes.
    PutRoute(d, {AF_INET, 0, RT_TABLE_LOCAL, RTN_LOCAL, {3}}, seq, kPort);
  }
  // The flag is set in the message while it still lies in the datagram's buffer, so this must come
  // before Bytes() makes its copy. The |= keeps the NLM_F_MULTI that Add() has set.
  PutDone(d, seq, kPort)->nlmsg_flags |= doneFlags;
  return {{d.Bytes(), 0}};
}

TEST(ReadKernelState, ReadsLinksAddressesAndDefaultRoutes) {
  const Script script = [](std::uint16_t type, std::uint32_t seq, int) {
    return Kernel(type, seq);
  };
  const Snapshot s = Take(script);
  ASSERT_EQ(s.error, 0);
  ASSERT_EQ(s.state.links.size(), 1u);
  EXPECT_EQ(s.state.links[0].name, "eth0");
  ASSERT_EQ(s.state.addresses.size(), 1u);
  EXPECT_TRUE(s.state.routesKnown);
  EXPECT_EQ(s.state.defaultRouteInterfaces, std::vector<int>{2});
  // One transport serves all the dumps of an attempt.
  EXPECT_EQ(s.transportsOpened, 1);
}

TEST(ReadKernelState, IgnoresDatagramsThatTheKernelDidNotSend) {
  const Script script = [](std::uint16_t type, std::uint32_t seq, int) {
    // Someone else's datagram comes first: a fake link and a premature end.
    Datagram fake;
    // Sequence number and port match the request, so only the sender, 31337, tells this message
    // from a real one.
    PutLink(fake, {9, "evil0"}, seq, kPort);
    // If this end were accepted, the dump would finish with evil0 as its only link.
    PutDone(fake, seq, kPort);
    std::vector<Incoming> out{{fake.Bytes(), 31337}};
    for (auto& real : Kernel(type, seq)) out.push_back(std::move(real));
    return out;
  };
  const Snapshot s = Take(script);
  ASSERT_EQ(s.error, 0);
  ASSERT_EQ(s.state.links.size(), 1u);
  EXPECT_EQ(s.state.links[0].name, "eth0");
}

TEST(ReadKernelState, RetakesTheWholeSnapshotAfterAnInterruptedDump) {
  // The address dump of the first attempt is interrupted; the second
  // attempt, on a fresh transport, sees the changed tables.
  const Script script = [](std::uint16_t type, std::uint32_t seq, int attempt) {
    // Only the address dump carries the interrupted flag, yet the links must be read again as
    // well: keeping those of the first attempt would leave old0 in the snapshot.
    if (attempt == 0 && type == RTM_GETADDR) return Kernel(type, seq, NLM_F_DUMP_INTR);
    Datagram d;
    if (type == RTM_GETLINK) PutLink(d, {2, attempt == 0 ? "old0" : "new0"}, seq, kPort);
    PutDone(d, seq, kPort);
    return std::vector<Incoming>{{d.Bytes(), 0}};
  };
  const Snapshot s = Take(script);
  ASSERT_EQ(s.error, 0);
  EXPECT_EQ(s.transportsOpened, 2);
  ASSERT_EQ(s.state.links.size(), 1u);
  EXPECT_EQ(s.state.links[0].name, "new0");
}

TEST(ReadKernelState, GivesUpAfterItsAttemptsWhenEveryDumpIsInterrupted) {
  const Script script = [](std::uint16_t type, std::uint32_t seq, int) {
    return Kernel(type, seq, NLM_F_DUMP_INTR);
  };
  // 4 differs from Take's default of 3, so the count below shows that the limit comes from the
  // argument.
  const Snapshot s = Take(script, 4);
  EXPECT_EQ(s.error, EAGAIN);
  EXPECT_EQ(s.transportsOpened, 4);
}

// Bad answers to the link or route dump and what they lead to.
struct BadAnswer {
  const char* what;
  // The request type that gets the bad answer; the others get Kernel's.
  std::uint16_t dump;
  std::function<std::vector<Incoming>(std::uint32_t seq)> answer;
  int error;           // of the snapshot
  bool routesKnown;    // when the snapshot succeeds
};

class BadAnswers : public ::testing::TestWithParam<BadAnswer> {};

TEST_P(BadAnswers, AreReportedByName) {
  SCOPED_TRACE(GetParam().what);
  const Script script = [](std::uint16_t type, std::uint32_t seq, int) {
    return type == GetParam().dump ? GetParam().answer(seq) : Kernel(type, seq);
  };
  const Snapshot s = Take(script);
  EXPECT_EQ(s.error, GetParam().error);
  // A failed snapshot says nothing about routes, so routesKnown is not compared for the rows that
  // expect an error.
  if (s.error == 0) {
    EXPECT_EQ(s.state.routesKnown, GetParam().routesKnown);
  }
}

// Takes a non-const reference because Bytes() closes the message still open in the datagram.
std::vector<Incoming> One(Datagram& d) { return {{d.Bytes(), 0}}; }

// Netlink carries errors as negative errno values and the snapshot reports them positive: -EPERM
// in the message becomes EPERM. A failed link dump fails the whole snapshot, while a failed route
// dump still gives error 0 and only leaves routesKnown false.
INSTANTIATE_TEST_SUITE_P(
    Dumps, BadAnswers,
    ::testing::Values(
        BadAnswer{"NLMSG_ERROR carries the kernel's errno", RTM_GETLINK,
                  [](std::uint32_t seq) {
                    Datagram d;
                    PutError(d, seq, kPort, -EPERM);
                    return One(d);
                  },
                  EPERM, false},
        BadAnswer{"an error carried by NLMSG_DONE", RTM_GETLINK,
                  [](std::uint32_t seq) {
                    Datagram d;
                    PutLink(d, {2, "eth0"}, seq, kPort);
                    // The link before it is well formed, so the status in this message alone has
                    // to fail the dump.
                    PutDone(d, seq, kPort, -EMSGSIZE);
                    return One(d);
                  },
                  EMSGSIZE, false},
        BadAnswer{"a message with another sequence number", RTM_GETLINK,
                  [](std::uint32_t seq) {
                    Datagram d;
                    // The NLMSG_DONE after it has the right sequence number, so a reader that
                    // merely skipped this message would end with success instead of EPROTO.
                    PutLink(d, {2, "eth0"}, seq + 1, kPort);
                    PutDone(d, seq, kPort);
                    return One(d);
                  },
                  EPROTO, false},
        BadAnswer{"a message for another port", RTM_GETLINK,
                  [](std::uint32_t seq) {
                    Datagram d;
                    PutLink(d, {2, "eth0"}, seq, kPort + 1);
                    PutDone(d, seq, kPort);
                    return One(d);
                  },
                  EPROTO, false},
        BadAnswer{"a truncated NLMSG_ERROR", RTM_GETLINK,
                  [](std::uint32_t seq) {
                    Datagram d;
                    // A bare header, without the nlmsgerr that holds the error code.
                    d.Add(NLMSG_ERROR, seq, kPort, 0);
                    return One(d);
                  },
                  EBADMSG, false},
        BadAnswer{"a failed route dump leaves internet state unknown", RTM_GETROUTE,
                  [](std::uint32_t seq) {
                    Datagram d;
                    PutError(d, seq, kPort, -EOPNOTSUPP);
                    return One(d);
                  },
                  0, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
