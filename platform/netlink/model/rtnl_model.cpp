// SPDX-License-Identifier: MIT
// Building the rtnl model and keeping it current: subscription,
// dumps with retakes, the event loop's catch-up, resync after an overflow.
#include "platform/netlink/model/rtnl_model.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <thread>

#include "platform/kernel/debug_output.h"
#include "platform/netlink/wire/rtnl_dump.h"
#include "platform/netlink/wire/rtnl_parse.h"

namespace tarnwick::netlink {
namespace {

constexpr std::uint32_t Group(unsigned group) { return 1u << (group - 1); }
constexpr std::uint32_t kGroups = Group(RTNLGRP_LINK) | Group(RTNLGRP_IPV4_IFADDR) |
                                  Group(RTNLGRP_IPV6_IFADDR) | Group(RTNLGRP_IPV4_ROUTE) |
                                  Group(RTNLGRP_IPV6_ROUTE) | Group(RTNLGRP_IPV4_RULE) |
                                  Group(RTNLGRP_IPV6_RULE) | Group(RTNLGRP_NEXTHOP);
static_assert(RTNLGRP_NEXTHOP <= 32, "a group the bind mask holds");
constexpr std::size_t kBufferSize = 64 * 1024;
// Datagrams read per catch-up: under a flood the caller gets the model
// back between rounds instead of chasing the kernel for ever.
constexpr int kDatagramsPerCatchUp = 512;
constexpr std::chrono::milliseconds kFirstRetake{10};
constexpr std::chrono::milliseconds kLastRetake{1000};
constexpr const char* kTableNames[] = {"link", "address", "rule", "nexthop", "route"};
constexpr std::uint8_t kRouteFamilies[] = {AF_INET, AF_INET6};
constexpr std::uint8_t kEveryFamily[] = {AF_UNSPEC};

std::string TypeName(std::uint16_t type) {
  switch (type) {
    case RTM_NEWLINK:
      return "RTM_NEWLINK";
    case RTM_DELLINK:
      return "RTM_DELLINK";
    case RTM_NEWADDR:
      return "RTM_NEWADDR";
    case RTM_DELADDR:
      return "RTM_DELADDR";
    case RTM_NEWROUTE:
      return "RTM_NEWROUTE";
    case RTM_DELROUTE:
      return "RTM_DELROUTE";
    case RTM_NEWRULE:
      return "RTM_NEWRULE";
    case RTM_DELRULE:
      return "RTM_DELRULE";
    case RTM_NEWNEXTHOP:
      return "RTM_NEWNEXTHOP";
    case RTM_DELNEXTHOP:
      return "RTM_DELNEXTHOP";
    default:
      return "type " + std::to_string(type);
  }
}

// Parses a message of a dump or an event; one that cannot be read is
// ignored, and said so.
bool Parse(const nlmsghdr* message, RtnlRecord* record) {
  const char* why = "";
  switch (ParseMessage(message, record, &why)) {
    case ParseResult::kRecord:
      return true;
    case ParseResult::kOtherType:
      return false;
    case ParseResult::kMalformed:
      kernel::Diagnostic("ignored an " + TypeName(message->nlmsg_type) + " message: " + why);
      return false;
  }
  return false;
}

// A route that no table keeps, told by its header: a full table's routes
// through a gateway are passed over without being parsed.
bool KeptNowhere(const nlmsghdr* message) {
  RouteHeader header;
  return PeekRouteHeader(message, &header) && !InternetRoutes::MayKeep(header) &&
         !LinkRoutes::MayKeep(header);
}

}  // namespace

RtnlModel::RtnlModel(RtnlModelOptions options)
    : options_(std::move(options)),
      devices_(options_.devices ? options_.devices() : std::make_unique<IoctlDeviceQuery>()),
      buffer_(kBufferSize) {
  tables_.ShowContainerPorts(options_.containerPorts);
}

RtnlModel::~RtnlModel() = default;

int RtnlModel::StartLocked() {
  // Subscribed before the dump: every change after it is seen as an event.
  std::unique_ptr<NetlinkTransport> listener;
  const int error = options_.openListener
                        ? options_.openListener(&listener)
                        : OpenRouteTransport(kGroups, options_.receiveBuffer, &listener);
  if (error) return error;
  listener_ = std::move(listener);
  if (int dumped = FullDumpLocked()) {
    listener_.reset();
    return dumped;
  }
  started_ = true;
  fd_ = listener_->Fd();
  return 0;
}

int RtnlModel::FullDumpLocked() {
  for (Table table : kAllTables) {
    if (int error = DumpLocked(table)) return error;
  }
  ++changes_;
  return 0;
}

// The records one dump kept.
struct DumpedRecords {
  std::vector<LinkRecord> links;
  std::vector<AddressRecord> addresses;
  std::vector<RuleRecord> rules;
  std::vector<NexthopRecord> nexthops;
  std::vector<RouteRecord> routes;
};

namespace {

// What one table's dump asks for, which records it keeps, and how they
// replace the table, in the order of the tables. A failed link or address
// dump is an error; routes that cannot be read leave internet unknown
// instead, rules the kernel's default ones (it has no policy routing),
// nexthops none (it has no such objects).
struct TableDump {
  std::uint16_t request;
  void (*keep)(const RtnlRecord& record, DumpedRecords* records);
  // Returns the dump's error, if it is one; sets *changed when the
  // networks may have changed beyond what the caller counts.
  int (*replace)(RtnlTables& tables, DumpedRecords& records, int error, bool* changed);
};

constexpr TableDump kDumps[] = {
    {RTM_GETLINK,
     [](const RtnlRecord& r, DumpedRecords* out) {
       if (r.kind == RtnlRecord::Kind::kLink && r.link.family == AF_UNSPEC) {
         out->links.push_back(r.link);
       }
     },
     [](RtnlTables& tables, DumpedRecords& records, int error, bool*) {
       if (!error) tables.ReplaceLinks(std::move(records.links));
       return error;
     }},
    {RTM_GETADDR,
     [](const RtnlRecord& r, DumpedRecords* out) {
       if (r.kind == RtnlRecord::Kind::kAddress) out->addresses.push_back(r.address);
     },
     [](RtnlTables& tables, DumpedRecords& records, int error, bool*) {
       if (!error) tables.ReplaceAddresses(records.addresses);
       return error;
     }},
    {RTM_GETRULE,
     [](const RtnlRecord& r, DumpedRecords* out) {
       if (r.kind == RtnlRecord::Kind::kRule) out->rules.push_back(r.rule);
     },
     [](RtnlTables& tables, DumpedRecords& records, int error, bool* changed) {
       if (tables.ReplaceRules(records.rules, error == 0)) *changed = true;
       return 0;
     }},
    {RTM_GETNEXTHOP,
     [](const RtnlRecord& r, DumpedRecords* out) {
       if (r.kind == RtnlRecord::Kind::kNexthop) out->nexthops.push_back(r.nexthop);
     },
     [](RtnlTables& tables, DumpedRecords& records, int error, bool* changed) {
       if (error) records.nexthops.clear();
       if (tables.ReplaceNexthops(records.nexthops)) *changed = true;
       return 0;
     }},
    {RTM_GETROUTE,
     [](const RtnlRecord& r, DumpedRecords* out) {
       if (r.kind == RtnlRecord::Kind::kRoute &&
           (InternetRoutes::Keeps(r.route) || LinkRoutes::Keeps(r.route))) {
         out->routes.push_back(r.route);
       }
     },
     [](RtnlTables& tables, DumpedRecords& records, int error, bool* changed) {
       if (tables.ReplaceRoutes(records.routes, error == 0)) *changed = true;
       return 0;
     }},
};

}  // namespace

int RtnlModel::TakeDumpLocked(Table table, DumpedRecords* records, bool* interrupted) {
  const TableDump& dump = kDumps[table];
  const int attempts = std::max(options_.dumpAttempts, 1);
  RtnlRecord record;
  int error = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      kernel::Diagnostic(std::string("the ") + kTableNames[table] +
                         " dump was interrupted by a change; taking it again");
      // The tables changed under the dump: let the burst pass a little.
      std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(attempt - 1, 5)));
    }
    *records = {};
    std::unique_ptr<NetlinkTransport> transport;
    error = options_.dumps ? options_.dumps(&transport) : RouteRequestTransports()(&transport);
    if (error) break;
    ++stats_.dumps;
    if (table == kRoutes) ++stats_.routeDumps;
    // Routes one family at a time: a dump of every family holds the
    // kernel's rtnl lock for each of its parts (a full table's thousands),
    // stalling every other change on the host, where a family's own dump
    // needs none. A kernel without IPv6 answers the IPv6 one with every
    // family's: only each family's own routes are kept.
    *interrupted = false;
    const std::span<const std::uint8_t> families =
        table == kRoutes ? std::span<const std::uint8_t>(kRouteFamilies) : kEveryFamily;
    for (const std::uint8_t family : families) {
      bool cut = false;
      error = RunDumpToEnd(
          *transport, ++sequence_, dump.request, family,
          [&](const nlmsghdr* message) {
            if (table == kRoutes && KeptNowhere(message)) return;
            if (Parse(message, &record) &&
                (family == AF_UNSPEC || record.route.family == family)) {
              dump.keep(record, records);
            }
          },
          &cut);
      *interrupted = *interrupted || cut;
      if (error) break;
    }
    if (error || !*interrupted) break;
  }
  return error;
}

int RtnlModel::DumpLocked(Table table) {
  DumpedRecords records;
  bool interrupted = false;
  const int error = TakeDumpLocked(table, &records, &interrupted);
  bool changed = false;
  if (int failed = kDumps[table].replace(tables_, records, error, &changed)) return failed;
  if (changed) ++changes_;
  // Taken as it is, it may miss an entry that moved under it; the events
  // read meanwhile keep everything that changed right, and a retake later
  // catches the rest. It is never given up.
  retakeWanted_[table] = error == 0 && interrupted;
  if (!retakeWanted_[table]) {
    retakeDelay_[table] = {};
    return 0;
  }
  retakeDelay_[table] = std::clamp(retakeDelay_[table] * 2, kFirstRetake, kLastRetake);
  retakeDue_[table] = Clock::now() + retakeDelay_[table];
  kernel::Diagnostic(std::string("the ") + kTableNames[table] +
                     " dump was interrupted at every attempt; kept as it is, to be taken again "
                     "in " + std::to_string(retakeDelay_[table].count()) + " ms");
  return 0;
}

bool RtnlModel::ReadRoutesThroughLocked(const LinkRead& read, bool* changed) {
  // Only the tables of the routes that may have gone: a silent removal
  // takes, it never adds.
  std::vector<RouteRecord> routes;
  for (const RouteTable& table : read.tables) {
    if (!ReadRoutesThroughLocked(read.link, table, &routes)) return false;
  }
  const std::set<RouteTable> tables(read.tables.begin(), read.tables.end());
  if (!tables.empty() && tables_.ReplaceRoutesThrough(read.link, tables, routes)) *changed = true;
  return true;
}

bool RtnlModel::ReadRoutesThroughLocked(int link, const RouteTable& table,
                                        std::vector<RouteRecord>* out) {
  const int attempts = std::max(options_.dumpAttempts, 1);
  std::vector<RouteRecord> routes;
  RtnlRecord record;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(attempt - 1, 5)));
    }
    routes.clear();
    std::unique_ptr<NetlinkTransport> transport;
    int error = options_.dumps ? options_.dumps(&transport) : RouteRequestTransports()(&transport);
    if (error) return false;
    ++stats_.dumps;
    ++stats_.linkRouteDumps;
    bool interrupted = false;
    error = RunRouteDumpThrough(
        *transport, ++sequence_, link, table.first, table.second,
        [&](const nlmsghdr* message) {
          if (KeptNowhere(message)) return;
          if (Parse(message, &record) && record.kind == RtnlRecord::Kind::kRoute &&
              (InternetRoutes::Keeps(record.route) || LinkRoutes::Keeps(record.route))) {
            routes.push_back(record.route);
          }
        },
        &interrupted);
    // A link gone meanwhile has taken its routes along, as its event says.
    if (error == ENODEV) return true;
    if (error) {
      kernel::Diagnostic("the routes through link " + std::to_string(link) +
                         " could not be read (" + std::strerror(error) + ")");
      return false;
    }
    if (!interrupted) {
      out->insert(out->end(), routes.begin(), routes.end());
      return true;
    }
  }
  return false;
}

int RtnlModel::DrainLocked(bool* changed) {
  for (int round = 0; round < kDatagramsPerCatchUp; ++round) {
    std::size_t received = 0;
    std::uint32_t sender = 0;
    const int error = listener_->Receive(buffer_.data(), buffer_.size(), &received, &sender, false);
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    if (error == ENOBUFS) {
      // The socket overflowed: the kernel dropped events, and every
      // datagram still queued is older than those. Applied over a fresh
      // dump they would take it back in time, so they are dropped first.
      ResyncLocked(std::string("events were lost (") + std::strerror(error) + ")");
      DropQueuedLocked();
      break;
    }
    if (error) {
      // A datagram too large to read (EMSGSIZE) or another receive error:
      // that one is lost; those behind it are newer and still count.
      ResyncLocked(std::string("events were lost (") + std::strerror(error) + ")");
      if (error == EMSGSIZE) continue;
      break;
    }
    // Only the kernel's notifications count; anyone may send to our port.
    if (sender != 0) {
      kernel::Diagnostic("ignored an event datagram from port " + std::to_string(sender) +
                         ": not from the kernel");
      continue;
    }
    try {
      ApplyDatagramLocked(received, changed);
    } catch (const std::bad_alloc&) {
      // Part of it may be applied: only a fresh dump says what is true.
      ResyncLocked("an event could not be applied (out of memory)");
    }
  }
  return 0;
}

void RtnlModel::ResyncLocked(const std::string& why) {
  kernel::Diagnostic(why + "; reading every table again");
  if (!resyncWanted_) ++stats_.resyncs;
  resyncWanted_ = true;
}

void RtnlModel::DropQueuedLocked() {
  // The kernel queues nothing new for this socket until its queue has been
  // read empty, so this ends; what it queues after that is newer than
  // anything dropped here, and newer than the dump that follows began.
  // Should it keep queueing anyway, once more than the queue can hold has
  // been read, every datagram from before the loss is gone.
  const std::size_t capacity = listener_->QueueCapacity();
  std::size_t bytes = 0;
  std::uint64_t datagrams = 0;
  for (;;) {
    std::size_t received = 0;
    std::uint32_t sender = 0;
    const int error = listener_->Receive(buffer_.data(), buffer_.size(), &received, &sender, false);
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    if (error && error != ENOBUFS && error != EMSGSIZE) break;
    if (error == ENOBUFS) bytes = 0;  // lost again: count from here
    bytes += error ? 0 : received;
    ++datagrams;
    if (capacity != 0 && bytes > capacity) break;
  }
  stats_.dropped += datagrams;
  if (datagrams > 0) {
    kernel::Diagnostic("dropped " + std::to_string(datagrams) +
                       " event datagrams queued before the loss");
  }
}

void RtnlModel::ApplyDatagramLocked(std::size_t received, bool* changed) {
  if (!WholeMessages(buffer_.data(), received)) {
    ResyncLocked("an event datagram does not hold whole messages");
    return;
  }
  int left = static_cast<int>(received);
  for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer_.data());
       MessageFits(message, left); message = mnl_nlmsg_next(message, &left)) {
    ++stats_.events;
    const char* why = "";
    switch (ParseMessage(message, &record_, &why)) {
      case ParseResult::kRecord:
        if (tables_.Apply(record_).networks) *changed = true;
        break;
      case ParseResult::kOtherType:
        break;
      case ParseResult::kMalformed:
        // What it said is missing from the tables: a dump reads it again.
        ResyncLocked("ignored an " + TypeName(message->nlmsg_type) + " message: " + why);
        break;
    }
  }
}

int RtnlModel::CatchUp() {
  std::lock_guard lock(mutex_);
  if (!started_) {
    if (int error = StartLocked()) return error;
  }
  // Then what arrived during the dump, and everything since.
  bool changed = false;
  DrainLocked(&changed);
  // Resync: a fresh dump replaces every table; the events queued since
  // (after an overflow, only those newer than what it dropped) are applied
  // after it, in order, on the next round.
  if (resyncWanted_) {
    if (int error = FullDumpLocked()) return error;
    resyncWanted_ = false;
  }
  // What an event may have taken without telling: nexthops first, as
  // routes use them; then the routes of each link that may have lost
  // some, as the kernel filters them, or every route when that fails.
  if (tables_.NexthopsNeedDump()) DumpLocked(kNexthops);
  for (const LinkRead& read : tables_.TakeLinksToRead()) {
    if (!ReadRoutesThroughLocked(read, &changed)) {
      kernel::Diagnostic("reading every route again");
      tables_.AskForRouteDump();
      break;
    }
  }
  if (tables_.RoutesNeedDump()) DumpLocked(kRoutes);
  const auto now = Clock::now();
  for (Table table : kAllTables) {
    if (retakeWanted_[table] && now >= retakeDue_[table]) {
      ++stats_.retakes;
      kernel::Diagnostic(std::string("taking the interrupted ") + kTableNames[table] +
                         " dump again");
      if (int error = DumpLocked(table)) return error;
      changed = true;
    }
  }
  if (changed) ++changes_;
  return 0;
}

int RtnlModel::Networks(std::shared_ptr<const NetworkList>* out) {
  if (int error = CatchUp()) return error;
  std::lock_guard lock(mutex_);
  *out = networks_.Update(tables_, *devices_);
  return 0;
}

int RtnlModel::RetakeTimeoutMs() const {
  std::lock_guard lock(mutex_);
  int timeout = -1;
  const auto now = Clock::now();
  for (Table table : kAllTables) {
    if (!retakeWanted_[table]) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(retakeDue_[table] - now);
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    timeout = timeout < 0 ? ms : std::min(timeout, ms);
  }
  return timeout;
}

std::vector<InternetLink> RtnlModel::InternetLinks() const {
  std::lock_guard lock(mutex_);
  std::vector<InternetLink> links;
  const std::vector<int>& indexes = tables_.InternetLinks();
  const std::vector<unsigned>& families = tables_.InternetFamilies();
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (const LinkRecord* link = tables_.FindLink(indexes[i])) {
      links.push_back({link->name, families[i]});
    }
  }
  return links;
}

std::uint64_t RtnlModel::InternetChanges() const {
  std::lock_guard lock(mutex_);
  return tables_.InternetChanges();
}

std::vector<std::string> RtnlModel::ContainerPorts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const LinkRecord& link : tables_.State().links) {
    if (tables_.IsContainerPortLink(link.index)) names.push_back(link.name);
  }
  return names;
}

std::map<std::string, std::vector<std::string>> RtnlModel::Ports() const {
  std::lock_guard lock(mutex_);
  return tables_.Ports();
}

RtnlSnapshot RtnlModel::State() const {
  std::lock_guard lock(mutex_);
  return tables_.State();
}

RtnlModelStats RtnlModel::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace tarnwick::netlink
