// SPDX-License-Identifier: MIT
// The route netlink socket over libmnl.
#include "platform/netlink/wire/rtnl_transport.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace tarnwick::netlink {
namespace {

// A datagram's size with the kernel's overhead, at most.
constexpr std::size_t kLargestDatagram = 128 * 1024;

// Since unique_ptr calls this only for a non-null socket, a failed open closes nothing, and each
// early return after a successful one closes the socket.
struct MnlSocketCloser {
  void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};
using MnlSocket = std::unique_ptr<mnl_socket, MnlSocketCloser>;

class MnlTransport : public NetlinkTransport {
 public:
  // The socket must already be bound, because the port id is read once here. The id comes from
  // socket_, which is declared first and so initialized first; the parameter is empty by then.
  explicit MnlTransport(MnlSocket socket)
      : socket_(std::move(socket)), portId_(mnl_socket_get_portid(socket_.get())) {}

  std::uint32_t PortId() const override { return portId_; }
  int Fd() const override { return mnl_socket_get_fd(socket_.get()); }

  std::size_t QueueCapacity() const override {
    // What the kernel holds (twice what SO_RCVBUF was set to), and one
    // datagram over it, as the kernel lets the last one in.
    int size = 0;
    socklen_t length = sizeof size;
    // A failed query becomes 0, the interface's "no bound is known". With a reported size of
    // 212992, the result is 212992 + 131072 = 344064.
    if (getsockopt(Fd(), SOL_SOCKET, SO_RCVBUF, &size, &length) < 0 || size <= 0) return 0;
    return static_cast<std::size_t>(size) + kLargestDatagram;
  }

  int Send(const nlmsghdr* request) override {
    for (;;) {
      const ssize_t sent = mnl_socket_sendto(socket_.get(), request, request->nlmsg_len);
      if (sent >= 0) return 0;
      // A signal that interrupts the call is no failure, so the request is sent again; other
      // errors go back to the caller.
      if (errno != EINTR) return errno;
    }
  }

  int Receive(void* buffer, std::size_t size, std::size_t* received, std::uint32_t* senderPort,
              bool wait) override {
    sockaddr_nl from{};
    iovec iov{buffer, size};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    for (;;) {
      const ssize_t length = recvmsg(Fd(), &message, wait ? 0 : MSG_DONTWAIT);
      if (length < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // The kernel has cut the datagram to fit and dropped the rest, so it is refused before
      // *received or *senderPort is written.
      if (message.msg_flags & MSG_TRUNC) return EMSGSIZE;
      if (message.msg_namelen != sizeof from || from.nl_family != AF_NETLINK) return EPROTO;
      *received = static_cast<std::size_t>(length);
      *senderPort = from.nl_pid;
      return 0;
    }
  }

 private:
  MnlSocket socket_;
  std::uint32_t portId_;
};

}  // namespace

int OpenRouteTransport(std::uint32_t groups, int receiveBuffer,
                       std::unique_ptr<NetlinkTransport>* out) {
  MnlSocket socket(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC));
  if (!socket) return errno;
  // Set before the bind joins any groups, so that notices never queue in a smaller buffer. Zero or
  // less keeps the system's default size.
  if (receiveBuffer > 0 &&
      setsockopt(mnl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer) < 0) {
    // errno is copied into the return value before the socket's destructor runs, so closing cannot
    // change the reported error.
    return errno;
  }
  if (mnl_socket_bind(socket.get(), groups, MNL_SOCKET_AUTOPID) < 0) return errno;
  if (groups == 0) {
    // Lets the kernel filter dumps by the request's header fields; kernels
    // without it send everything, which the readers filter anyway.
    const int on = 1;
    // The result is not checked: a kernel that refuses the option still leaves a usable socket.
    setsockopt(mnl_socket_get_fd(socket.get()), SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on,
               sizeof on);
  }
  *out = std::make_unique<MnlTransport>(std::move(socket));
  return 0;
}

int OpenGenericTransport(std::unique_ptr<NetlinkTransport>* out) {
  MnlSocket socket(mnl_socket_open2(NETLINK_GENERIC, SOCK_CLOEXEC));
  if (!socket) return errno;
  if (mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return errno;
  *out = std::make_unique<MnlTransport>(std::move(socket));
  return 0;
}

TransportFactory RouteRequestTransports() {
  // Each call opens its own socket; with groups 0 it hears no multicast and asks for strict
  // checking.
  return [](std::unique_ptr<NetlinkTransport>* out) { return OpenRouteTransport(0, 0, out); };
}

}  // namespace tarnwick::netlink
