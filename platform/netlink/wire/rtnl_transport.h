// SPDX-License-Identifier: MIT
// A route netlink socket, behind an interface so that the dump logic can be
// driven by scripted datagrams in tests. Results are 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct nlmsghdr;

namespace tarnwick::netlink {

class NetlinkTransport {
 public:
  virtual ~NetlinkTransport() = default;

  // The port id the kernel assigned to this socket.
  virtual std::uint32_t PortId() const = 0;

  // Sends one request to the kernel.
  virtual int Send(const nlmsghdr* request) = 0;

  // Receives one datagram: *received bytes from the port *senderPort
  // (0: the kernel). A datagram larger than the buffer gives EMSGSIZE.
  // With `wait` false, EAGAIN when nothing is queued.
  virtual int Receive(void* buffer, std::size_t size, std::size_t* received,
                      std::uint32_t* senderPort, bool wait) = 0;

  // The descriptor to poll; -1 for a transport without one.
  virtual int Fd() const = 0;

  // How many bytes of datagrams the receive queue holds at most; 0: no
  // bound is known.
  virtual std::size_t QueueCapacity() const { return 0; }
};

// Opens a fresh transport.
using TransportFactory = std::function<int(std::unique_ptr<NetlinkTransport>*)>;

// A NETLINK_ROUTE socket bound to the given multicast groups (RTMGRP_*
// bits; 0 for a socket that only makes requests). `receiveBuffer` > 0 sets
// SO_RCVBUF.
int OpenRouteTransport(std::uint32_t groups, int receiveBuffer,
                       std::unique_ptr<NetlinkTransport>* out);

// A NETLINK_GENERIC socket for requests.
int OpenGenericTransport(std::unique_ptr<NetlinkTransport>* out);

// The factory for request sockets.
TransportFactory RouteRequestTransports();

}  // namespace tarnwick::netlink
