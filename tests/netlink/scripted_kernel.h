// SPDX-License-Identifier: MIT
// A kernel played by the test: dump sockets that answer each request as a
// script says, a multicast socket fed datagrams and errors by hand, and
// device facts without ioctls. Drives the rtnl model with no kernel.
#pragma once

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/netlink/device/device_query.h"
#include "platform/netlink/model/rtnl_model.h"
#include "platform/netlink/wire/rtnl_transport.h"
#include "tests/netlink/rtnl_messages.h"

namespace rtnl_test {

constexpr std::uint32_t kPort = 4242;

// A datagram as it arrives: bytes from a sender port (0: the kernel), or a
// receive error in their place.
struct Incoming {
  std::vector<std::uint8_t> bytes;
  std::uint32_t sender = 0;
  int error = 0;
};

// Answers each request with what the script makes of its type, sequence
// number and the number of the transport (one per dump attempt).
using Script = std::function<std::vector<Incoming>(std::uint16_t type, std::uint32_t seq,
                                                   int transport)>;

class ScriptedTransport : public tarnwick::netlink::NetlinkTransport {
 public:
  ScriptedTransport(Script script, int number) : script_(std::move(script)), number_(number) {}
  std::uint32_t PortId() const override { return kPort; }
  int Fd() const override { return -1; }
  int Send(const nlmsghdr* request) override {
    for (auto& datagram : script_(request->nlmsg_type, request->nlmsg_seq, number_)) {
      queue_.push_back(std::move(datagram));
    }
    return 0;
  }
  int Receive(void* buffer, std::size_t size, std::size_t* received, std::uint32_t* sender,
              bool) override {
    if (queue_.empty()) return EAGAIN;  // the script forgot its NLMSG_DONE
    Incoming next = std::move(queue_.front());
    queue_.pop_front();
    if (next.error) return next.error;
    if (next.bytes.size() > size) return EMSGSIZE;
    std::memcpy(buffer, next.bytes.data(), next.bytes.size());
    *received = next.bytes.size();
    *sender = next.sender;
    return 0;
  }

 private:
  const Script script_;
  const int number_;
  std::deque<Incoming> queue_;
};

// The multicast socket: what the test queued, then EAGAIN. Shared with the
// test, which keeps queueing after the model took it.
class ScriptedListener : public tarnwick::netlink::NetlinkTransport {
 public:
  void Queue(Incoming datagram) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(datagram));
  }
  void Queue(Datagram& d, std::uint32_t sender = 0) { Queue(Incoming{d.Bytes(), sender, 0}); }
  void Overflow() { Queue(Incoming{{}, 0, ENOBUFS}); }

  std::uint32_t PortId() const override { return kPort; }
  int Fd() const override { return -1; }
  int Send(const nlmsghdr*) override { return EOPNOTSUPP; }
  int Receive(void* buffer, std::size_t size, std::size_t* received, std::uint32_t* sender,
              bool) override {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return EAGAIN;
    Incoming next = std::move(queue_.front());
    queue_.pop_front();
    if (next.error) return next.error;
    if (next.bytes.size() > size) return EMSGSIZE;
    std::memcpy(buffer, next.bytes.data(), next.bytes.size());
    *received = next.bytes.size();
    *sender = next.sender;
    return 0;
  }

 private:
  std::mutex mutex_;
  std::deque<Incoming> queue_;
};

// The model's socket as the test's listener (which the model holds through
// a forwarding transport, the test keeping the listener itself).
class ListenerHandle : public tarnwick::netlink::NetlinkTransport {
 public:
  explicit ListenerHandle(std::shared_ptr<ScriptedListener> listener)
      : listener_(std::move(listener)) {}
  std::uint32_t PortId() const override { return listener_->PortId(); }
  int Fd() const override { return -1; }
  int Send(const nlmsghdr* request) override { return listener_->Send(request); }
  int Receive(void* buffer, std::size_t size, std::size_t* received, std::uint32_t* sender,
              bool wait) override {
    return listener_->Receive(buffer, size, received, sender, wait);
  }

 private:
  std::shared_ptr<ScriptedListener> listener_;
};

// Every device is Ethernet at 1 Gbit/s, but "wl*" is wireless at 54 Mbit/s
// and "ifb*" tells no speed at all; each question is counted.
class FakeDevices : public tarnwick::netlink::DeviceQuery {
 public:
  explicit FakeDevices(std::shared_ptr<int> queries = std::make_shared<int>(0))
      : queries_(std::move(queries)) {}
  tarnwick::netlink::DeviceInfo Query(const tarnwick::netlink::LinkRecord& link) override {
    ++*queries_;
    if (link.name.rfind("wl", 0) == 0) return {tarnwick::netlink::iftype::kWireless, 54'000};
    if (link.name.rfind("ifb", 0) == 0) return {tarnwick::netlink::iftype::kOther, 0, true};
    return {tarnwick::netlink::iftype::kEthernet, 1'000'000};
  }

 private:
  std::shared_ptr<int> queries_;
};

// A model over the script, the listener and fake devices; *transports
// counts the dump sockets it opened.
struct ScriptedKernel {
  Script script;
  std::shared_ptr<ScriptedListener> listener = std::make_shared<ScriptedListener>();
  std::shared_ptr<int> deviceQueries = std::make_shared<int>(0);
  std::shared_ptr<int> transports = std::make_shared<int>(0);

  std::shared_ptr<tarnwick::netlink::RtnlModel> Model(int dumpAttempts = 3) const {
    return std::make_shared<tarnwick::netlink::RtnlModel>(tarnwick::netlink::RtnlModelOptions{
        .dumps =
            [script = script, transports = transports](
                std::unique_ptr<tarnwick::netlink::NetlinkTransport>* out) {
              *out = std::make_unique<ScriptedTransport>(script, (*transports)++);
              return 0;
            },
        .openListener =
            [listener = listener](std::unique_ptr<tarnwick::netlink::NetlinkTransport>* out) {
              *out = std::make_unique<ListenerHandle>(listener);
              return 0;
            },
        .dumpAttempts = dumpAttempts,
        .devices = [queries = deviceQueries] { return std::make_unique<FakeDevices>(queries); },
    });
  }
};

// One datagram of a dump's answer, ended by NLMSG_DONE (with `doneFlags`).
inline std::vector<Incoming> Answer(Datagram& d, std::uint32_t seq, std::uint16_t doneFlags = 0) {
  PutDone(d, seq, kPort)->nlmsg_flags |= doneFlags;
  return {{d.Bytes(), 0, 0}};
}

}  // namespace rtnl_test
