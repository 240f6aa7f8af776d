// SPDX-License-Identifier: MIT
// Asking systemd-resolved per link, over sd-bus.
#include "platform/connectivity/resolved_bus.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tarnwick::connectivity {

// Asks systemd-resolved over sd-bus through this table of functions, which is filled from
// libsystemd at run time. Open connects only where resolved may be running, and Ask sends a
// question without waiting for its reply. The owner's loop then repeats AddWaits, a poll and
// Process; it is inside Process that sd-bus calls BusCall::OnMessage, which decodes the reply and
// passes it to the asker's callback.
struct ResolvedBus::Library {
  int (*open_system)(sd_bus**);
  sd_bus* (*flush_close_unref)(sd_bus*);
  int (*get_fd)(sd_bus*);
  int (*get_events)(sd_bus*);
  int (*get_timeout)(sd_bus*, uint64_t*);
  int (*process)(sd_bus*, sd_bus_message**);
  int (*call_method_async)(sd_bus*, sd_bus_slot**, const char*, const char*, const char*,
                           const char*, sd_bus_message_handler_t, void*, const char*, ...);
  sd_bus_slot* (*slot_unref)(sd_bus_slot*);
  int (*is_method_error)(sd_bus_message*, const char*);
  const sd_bus_error* (*get_error)(sd_bus_message*);
  int (*enter_container)(sd_bus_message*, char, const char*);
  int (*exit_container)(sd_bus_message*);
  int (*read)(sd_bus_message*, const char*, ...);
  int (*read_array)(sd_bus_message*, char, const void**, size_t*);
};

namespace {

// Function is deduced from the table's member, so the cast takes the signature declared there.
// False when the library lacks the symbol.
template <typename Function>
bool Bind(void* handle, const char* name, Function* out) {
  void* symbol = dlsym(handle, name);
  *out = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

// Loaded once, never closed (a checker thread may use it until exit).
const ResolvedBus::Library* Systemd() {
  // Stays null after a failed load, and the load is not tried again.
  static ResolvedBus::Library* library = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from serving other libraries' lookups.
    void* handle = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    auto* l = new ResolvedBus::Library();
    const bool bound = Bind(handle, "sd_bus_open_system", &l->open_system) &&
                       Bind(handle, "sd_bus_flush_close_unref", &l->flush_close_unref) &&
                       Bind(handle, "sd_bus_get_fd", &l->get_fd) &&
                       Bind(handle, "sd_bus_get_events", &l->get_events) &&
                       Bind(handle, "sd_bus_get_timeout", &l->get_timeout) &&
                       Bind(handle, "sd_bus_process", &l->process) &&
                       Bind(handle, "sd_bus_call_method_async", &l->call_method_async) &&
                       Bind(handle, "sd_bus_slot_unref", &l->slot_unref) &&
                       Bind(handle, "sd_bus_message_is_method_error", &l->is_method_error) &&
                       Bind(handle, "sd_bus_message_get_error", &l->get_error) &&
                       Bind(handle, "sd_bus_message_enter_container", &l->enter_container) &&
                       Bind(handle, "sd_bus_message_exit_container", &l->exit_container) &&
                       Bind(handle, "sd_bus_message_read", &l->read) &&
                       Bind(handle, "sd_bus_message_read_array", &l->read_array);
    // The table is published only when complete, so users of a non-null library need not test
    // single functions.
    if (bound) {
      library = l;
    } else {
      delete l;
    }
  });
  return library;
}

// resolved leaves its runtime directory while it runs (and a test's bus is
// named by the environment): without either, no bus is asked.
bool ResolvedMayRun() {
  struct stat info {};
  return std::getenv("DBUS_SYSTEM_BUS_ADDRESS") != nullptr ||
         stat("/run/systemd/resolve", &info) == 0;
}

// Errors that say resolved is not there to answer, rather than that it
// could not resolve the name.
bool Absent(const char* name) {
  for (const char* absent : {"org.freedesktop.DBus.Error.ServiceUnknown",
                             "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.NoReply",
                             "org.freedesktop.DBus.Error.Disconnected",
                             "org.freedesktop.systemd1.NoSuchUnit",
                             "org.freedesktop.systemd1.UnitMasked"}) {
    // An error without a name matches nothing and so counts as a failure to resolve, not as
    // absence.
    if (name && std::strcmp(name, absent) == 0) return true;
  }
  return false;
}

}  // namespace

namespace {

// sd-bus keeps a bare pointer to this object as the callback's argument, so it lives on the heap
// and must not move while the question is open.
class BusCall final : public ResolvedBus::Call {
 public:
  using Reply = ResolvedBus::Reply;
  using Library = ResolvedBus::Library;
  BusCall(const Library* library, ResolvedBus::OnReply onReply)
      : library_(library), onReply_(std::move(onReply)) {}
  ~BusCall() override {
    // Releasing the slot cancels the question, so OnMessage is not called on a destroyed object.
    // It is null when the send failed.
    if (slot_) library_->slot_unref(slot_);
  }
  // Gives one Reply for each message, with either addresses or a problem; only a method error can
  // set absent.
  static int OnMessage(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* call = static_cast<BusCall*>(self);
    Reply answer;
    const Library& l = *call->library_;
    if (l.is_method_error(reply, nullptr) > 0) {
      const sd_bus_error* error = l.get_error(reply);
      answer.absent = error && Absent(error->name);
      answer.problem = error && error->message ? error->message : "resolved refused";
    } else if (l.enter_container(reply, 'a', "(iiay)") > 0) {
      // Each entry is an interface index, a family and the address bytes, read in that order;
      // entering returns 0 at the array's end, which ends the loop.
      while (l.enter_container(reply, 'r', "iiay") > 0) {
        int ifindex = 0, family = 0;
        // Will point into the message itself, so the address is turned into text before the
        // message goes.
        const void* bytes = nullptr;
        std::size_t size = 0;
        // inet_ntop takes no length and reads as many bytes as the family implies, so the size is
        // checked first: an AF_INET6 entry with 4 bytes is skipped, not read past its end. An
        // unknown family with 4 bytes passes here, but inet_ntop then refuses it.
        if (l.read(reply, "ii", &ifindex, &family) > 0 && l.read_array(reply, 'y', &bytes, &size) >= 0 &&
            size == (family == AF_INET6 ? 16u : 4u)) {
          char text[INET6_ADDRSTRLEN] = {};
          if (inet_ntop(family, bytes, text, sizeof text)) answer.addresses.emplace_back(text);
        }
        l.exit_container(reply);
      }
      l.exit_container(reply);
      // Also the outcome when entries came but none was usable.
      if (answer.addresses.empty()) answer.problem = "no address";
    } else {
      answer.problem = "resolved's answer cannot be read";
    }
    // The call is done: its slot goes with it.
    ResolvedBus::OnReply onReply = std::move(call->onReply_);
    // The callback was moved to a local, so it outlives the BusCall should running it drop that;
    // nothing of call is read afterwards.
    onReply(std::move(answer));
    return 0;
  }
  // Public so that Ask can have sd-bus write the slot here.
  sd_bus_slot* slot_ = nullptr;

 private:
  const Library* library_;
  ResolvedBus::OnReply onReply_;
};

}  // namespace

std::unique_ptr<ResolvedBus> ResolvedBus::Open() {
  // Tested before Systemd(), so that a host without resolved does not load libsystemd.
  if (!ResolvedMayRun()) return nullptr;
  const Library* library = Systemd();
  if (!library) return nullptr;
  sd_bus* bus = nullptr;
  if (library->open_system(&bus) < 0 || !bus) return nullptr;
  // The constructor is private, out of make_unique's reach.
  std::unique_ptr<ResolvedBus> opened(new ResolvedBus());
  opened->library_ = library;
  opened->bus_ = bus;
  return opened;
}

ResolvedBus::~ResolvedBus() {
  if (bus_) library_->flush_close_unref(static_cast<sd_bus*>(bus_));
}

// The signature "isit" stands for the index, the host, the family and 64-bit flags. The arguments
// are variadic and not converted to fit, so the flags need their cast: a plain 0 would be passed
// as an int.
std::unique_ptr<ResolvedBus::Call> ResolvedBus::Ask(const std::string& host, int ifindex, int family,
                                                    OnReply onReply, std::string* problem) {
  auto call = std::make_unique<BusCall>(library_, std::move(onReply));
  // Flags 0: resolved's own caches and protocols, as any client of it.
  const int sent = library_->call_method_async(
      static_cast<sd_bus*>(bus_), &call->slot_, "org.freedesktop.resolve1", "/org/freedesktop/resolve1",
      "org.freedesktop.resolve1.Manager", "ResolveHostname", &BusCall::OnMessage, call.get(), "isit",
      ifindex, host.c_str(), family, static_cast<uint64_t>(0));
  // Failure is a negative errno, hence the sign change for strerror. The BusCall is destroyed on
  // return and onReply is never called.
  if (sent < 0) {
    *problem = std::string("cannot ask resolved: ") + std::strerror(-sent);
    return nullptr;
  }
  return call;
}

void ResolvedBus::AddWaits(std::vector<curl_waitfd>* waits, long long* waitMs) {
  sd_bus* bus = static_cast<sd_bus*>(bus_);
  waiting_ = false;
  const int fd = library_->get_fd(bus);
  const int events = library_->get_events(bus);
  // Without a descriptor or its events nothing is appended and *waitMs stays as it was.
  if (fd < 0 || events < 0) return;
  short wanted = 0;
  if (events & POLLIN) wanted |= CURL_WAIT_POLLIN;
  if (events & POLLOUT) wanted |= CURL_WAIT_POLLOUT;
  waits->push_back({fd, wanted, 0});
  waiting_ = true;
  uint64_t until = 0;
  // The timeout is an absolute time in microseconds on the monotonic clock, and UINT64_MAX means
  // there is none.
  if (library_->get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    // Comparing first keeps the unsigned subtraction from wrapping when the time has passed, which
    // gives 0. Otherwise it rounds up: 1500 us left becomes 2 ms.
    const long long left = until > nowUs ? static_cast<long long>((until - nowUs + 999) / 1000) : 0;
    *waitMs = std::min(*waitMs, left);
  }
}

void ResolvedBus::Process(const std::vector<curl_waitfd>&, std::size_t) {
  // Whatever woke the loop, the bus takes what it has (it never blocks).
  sd_bus* bus = static_cast<sd_bus*>(bus_);
  // A positive result means some work was done and there may be more; 0 or an error ends the loop.
  // The limit of 64 keeps a busy bus from holding up the checker's loop, and the rest is left for
  // a later call.
  for (int guard = 0; guard < 64 && library_->process(bus, nullptr) > 0; ++guard) {
  }
}

}  // namespace tarnwick::connectivity
