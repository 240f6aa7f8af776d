// SPDX-License-Identifier: MIT
// Resolving the check's host name through one link, with c-ares.
#include "platform/connectivity/name_query.h"

#include <arpa/inet.h>
#include <ares.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

#include "platform/connectivity/shown_bytes.h"

namespace tarnwick::connectivity {
namespace {

// Resolves one host name through one interface, over the system bus where it can and otherwise
// with c-ares, and leaves the result in answer_. Start picks the way, but a bus reply marked
// absent switches to c-ares from inside the bus callback, so a query may gain its channel after
// Start has returned. The owner's loop then repeats AddWaits, a poll and Process until
// answer_.done is set. Once it is set, AddWaits and Process do nothing more and a late OnAnswer
// changes nothing.
bool InitAresOnce(std::string* problem) {
  static std::once_flag once;
  // Kept after the single attempt, so a failure is reported to later callers too.
  static int status = ARES_SUCCESS;
  std::call_once(once, [] { status = ares_library_init(ARES_LIB_INIT_ALL); });
  if (status != ARES_SUCCESS) *problem = std::string("c-ares cannot start: ") + ares_strerror(status);
  return status == ARES_SUCCESS;
}

bool IsLoopback(const ares_addr_port_node& server) {
  if (server.family == AF_INET) return (ntohl(server.addr.addr4.s_addr) >> 24) == 127;
  if (server.family != AF_INET6) return false;
  static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(std::begin(kLoopback), std::end(kLoopback), server.addr.addr6._S6_un._S6_u8);
}

std::string Numeric(const ares_addr_port_node& server) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(server.family, &server.addr, text, sizeof text);
  return text;
}

}  // namespace

struct NameQuery::Channel {
  ares_channel channel = nullptr;
  ~Channel() {
    // Null when ares_init_options failed before making a channel.
    if (channel) ares_destroy(channel);
  }
};

std::unique_ptr<NameQuery> NameQuery::Start(const std::string& host, const std::string& interface,
                                            int family, std::chrono::milliseconds budget,
                                            ResolvedBus* bus, std::string* problem) {
  std::unique_ptr<NameQuery> query(new NameQuery());
  query->host_ = host;
  query->interface_ = interface;
  query->family_ = family;
  query->budget_ = budget;
  const unsigned ifindex = if_nametoindex(interface.c_str());
  // An interface name the kernel does not know has index 0, and such a query goes to c-ares
  // directly.
  if (bus && ifindex != 0) {
    // The callback holds a bare pointer to the query; that holds up because the destructor drops
    // call_, which cancels the callback.
    NameQuery* self = query.get();
    std::string unsent;
    query->call_ = bus->Ask(host, static_cast<int>(ifindex), family, [self](ResolvedBus::Reply reply) {
      // resolved not there: asked as if there were no bus.
      std::string problem;
      // On success the answer is left open here: OnAnswer fills it in later, and the loop picks up
      // the new channel at its next AddWaits.
      if (reply.absent && self->StartAres(&problem)) return;
      self->answer_.done = true;
      self->answer_.note = "names from resolved for " + self->interface_;
      self->answer_.addresses = std::move(reply.addresses);
      self->answer_.problem = reply.absent ? problem : reply.problem;
    }, &unsent);
    // A question that could not be sent is no failure yet: its reason in unsent is dropped and
    // c-ares is tried.
    if (query->call_) return query;
  }
  if (!query->StartAres(problem)) return nullptr;
  return query;
}

// Runs either from Start or from the bus callback. True means that OnAnswer delivers the result,
// possibly before this returns, so the note is set before the lookup starts.
bool NameQuery::StartAres(std::string* problem) {
  if (!InitAresOnce(problem)) return false;
  channel_ = std::make_unique<Channel>();
  // The system resolver's seconds per server would spend a check's whole
  // budget on a first server that never answers: a quarter of it each
  // (0.2 to 2 s), twice round.
  ares_options options{};
  // A budget of 5000 ms gives 1250 ms, 400 ms is raised to 200, and 20000 ms is lowered to 2000.
  options.timeout = static_cast<int>(std::clamp<long long>(budget_.count() / 4, 200, 2000));
  options.tries = 2;
  if (const int status =
          ares_init_options(&channel_->channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
      status != ARES_SUCCESS) {
    *problem = std::string("c-ares cannot start: ") + ares_strerror(status);
    return false;
  }
  ares_channel channel = channel_->channel;
  ares_addr_port_node* servers = nullptr;
  if (ares_get_servers_ports(channel, &servers) != ARES_SUCCESS) servers = nullptr;
  std::vector<ares_addr_port_node> away;
  std::string stub;
  for (ares_addr_port_node* server = servers; server; server = server->next) {
    if (IsLoopback(*server)) {
      if (stub.empty()) stub = Numeric(*server);
    } else {
      away.push_back(*server);
    }
  }
  // The list can go now, as away holds copies; their next pointers still lead into the freed list
  // until they are linked anew below.
  if (servers) ares_free_data(servers);
  if (away.empty()) {
    // Only a local stub to ask: it answers by whatever link it uses.
    answer_.note = "names from the loopback resolver " + (stub.empty() ? "127.0.0.1" : stub) +
                          ", not through " + interface_;
  } else {
    // Loopback servers cannot be reached through the link: the others only.
    for (std::size_t i = 0; i < away.size(); ++i) away[i].next = i + 1 < away.size() ? &away[i + 1] : nullptr;
    if (ares_set_servers_ports(channel, away.data()) != ARES_SUCCESS) {
      *problem = "c-ares cannot take the name servers";
      return false;
    }
    // Must come before the lookup, since the device applies to the sockets the channel opens from
    // then on.
    ares_set_local_dev(channel, interface_.c_str());
    answer_.note = "names through " + interface_;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = family_;
  // Leaves the addresses in the order the answer gave them, which NameAnswer promises.
  hints.ai_flags = ARES_AI_NOSORT;
  ares_getaddrinfo(channel, host_.c_str(), nullptr, &hints, &NameQuery::OnAnswer, this);
  return true;
}

NameQuery::~NameQuery() {
  // Destroying the channel calls OnAnswer with ARES_EDESTRUCTION, which
  // then finds the answer done; dropping the call cancels it.
  answer_.done = true;
  channel_.reset();
  call_.reset();
}

void NameQuery::OnAnswer(void* self, int status, int, ares_addrinfo* result) {
  auto* query = static_cast<NameQuery*>(self);
  NameAnswer& answer = query->answer_;
  // Reached with done set when the destructor tears the channel down; the result is still this
  // function's to free.
  if (answer.done) {
    if (result) ares_freeaddrinfo(result);
    return;
  }
  answer.done = true;
  if (status == ARES_SUCCESS && result) {
    for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* address =
          node->ai_family == AF_INET
              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr)
              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr);
      if (inet_ntop(node->ai_family, address, text, sizeof text)) answer.addresses.emplace_back(text);
    }
  }
  if (result) ares_freeaddrinfo(result);
  // Covers both a failed lookup and a successful one that held no usable address.
  if (answer.addresses.empty()) {
    answer.problem = status == ARES_SUCCESS ? "no address" : ares_strerror(status);
  }
}

void NameQuery::AddWaits(std::vector<curl_waitfd>* waits, long long* waitMs) {
  // Reset before the early return, so that a following Process does not take other owners' entries
  // for this query's.
  waits_ = 0;
  if (answer_.done || !channel_) return;
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int mask = ares_getsock(channel_->channel, sockets, ARES_GETSOCK_MAXNUM);
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(mask, i)) events |= CURL_WAIT_POLLIN;
    if (ARES_GETSOCK_WRITABLE(mask, i)) events |= CURL_WAIT_POLLOUT;
    if (events == 0) continue;
    waits->push_back({sockets[i], events, 0});
    ++waits_;
  }
  timeval longest{static_cast<time_t>(*waitMs / 1000), static_cast<suseconds_t>(*waitMs % 1000 * 1000)};
  timeval next{};
  // ares_timeout gives the sooner of its own next timeout and longest. Microseconds are rounded
  // up, 1500 us to 2 ms, so the loop does not wake just before the timeout is due.
  if (const timeval* due = ares_timeout(channel_->channel, &longest, &next)) {
    *waitMs = std::min<long long>(*waitMs, due->tv_sec * 1000LL + (due->tv_usec + 999) / 1000);
  }
}

void NameQuery::Process(const std::vector<curl_waitfd>& waits, std::size_t first) {
  if (answer_.done || !channel_) return;
  for (std::size_t i = first; i < first + waits_ && i < waits.size(); ++i) {
    const curl_waitfd& wait = waits[i];
    // An error or hang-up counts as readable, so that c-ares reads the socket and finds the
    // failure.
    const bool readable = wait.revents & (CURL_WAIT_POLLIN | POLLERR | POLLHUP);
    const bool writable = wait.revents & CURL_WAIT_POLLOUT;
    if (readable || writable) {
      ares_process_fd(channel_->channel, readable ? wait.fd : ARES_SOCKET_BAD,
                      writable ? wait.fd : ARES_SOCKET_BAD);
    }
  }
  // Its timeouts: retries, the next server, giving up.
  if (!answer_.done) ares_process_fd(channel_->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

}  // namespace tarnwick::connectivity
