// SPDX-License-Identifier: MIT
// Building the connectivity tests' small internet.
#include "tests/connectivity/check_lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/netns.h"

#ifndef TARNWICK_ANSWER_SERVER
#error "the build defines TARNWICK_ANSWER_SERVER"
#endif

namespace tarnwick::testing {
namespace {

// Builds the lab from network namespaces, veth pairs and child processes, by shell commands and in
// a fixed order. Start makes the scratch directory, then the private mounts, the certificates,
// each uplink with its router, and last the resolver on loopback; later steps use files and links
// that earlier ones made. The first step that fails ends Start with its message, and the
// destructor clears what was made until then. Each long-running program is a ChildProcess held by
// the lab, and Start goes on only once that program is seen to listen or has printed "ready".
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForListener(int port) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    // A fresh socket for each attempt: after a failed connect the state of the old one is
    // unspecified. 500 attempts with 20 ms between them give the listener about ten seconds.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Reads the child's output until its first line says "ready".
bool WaitForReady(ChildProcess& child) {
  std::string seen;
  // The deadline is set once, so a child that keeps printing other text cannot stretch the wait:
  // each poll gets only the time that is left.
  const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
  while (seen.find("ready\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{child.outputFd(), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[256];
    const ssize_t got = read(child.outputFd(), chunk, sizeof chunk);
    // Zero is the end of the output: a child that exits before it is ready fails here at once, not
    // at the deadline.
    if (got <= 0) return false;
    // Text is gathered over reads, so a "ready" split into "rea" and "dy\n" is still found.
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// A private mount namespace whose /run and /etc/resolv.conf are the lab's:
// named namespaces live in a /run of its own, and the resolver asks the
// lab's dnsmasq, while the machine's files stay untouched.
::testing::AssertionResult PrivateMounts(const std::string& resolvConf) {
  namespace fs = std::filesystem;
  // A new mount namespace starts as a copy in which shared mounts still propagate to the host.
  // Making the whole tree private must therefore come before the mounts below.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return ::testing::AssertionFailure() << "no private mount namespace: " << std::strerror(errno);
  }
  std::error_code error;
  // Resolved while the real /run is still visible: if resolv.conf links into /run, the tmpfs would
  // leave the link dangling and its target could not be followed.
  const fs::path target = fs::weakly_canonical("/etc/resolv.conf", error);
  if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
    return ::testing::AssertionFailure() << "cannot mount a tmpfs on /run: " << std::strerror(errno);
  }
  if (!fs::exists(target, error)) {
    // A link into the /run just covered: make its target there.
    fs::create_directories(target.parent_path(), error);
    // A bind mount needs an existing file to cover; an empty one will do.
    WriteText(target, "");
  }
  if (mount(resolvConf.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return ::testing::AssertionFailure() << "cannot bind " << resolvConf << " over " << target
                                         << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult CheckLab::MakeCertificates() {
  const std::string s = scratch_ + "/";
  // With -nodes the keys are written unencrypted, so the servers can load them without a
  // passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string san = std::string("subjectAltName=DNS:") + kCheckHost;
  // "openssl x509 -req" does not take extensions over from the request by default, so the host
  // name reaches server.pem through this file.
  WriteText(s + "san.ext", san + "\n");
  caFile_ = s + "ca.pem";
  // The authority comes first because it signs the server's request. The last certificate carries
  // the same host name but is its own issuer, so a client that trusts only ca.pem refuses it for
  // its issuer and not for its name.
  return Sh({"openssl req -x509" + ec + " -days 2 -subj '/CN=Tarnwick lab CA' -keyout " + s +
                 "ca.key -out " + s + "ca.pem 2>&1",
             "openssl req" + ec + " -subj '/CN=" + kCheckHost + "' -keyout " + s +
                 "server.key -out " + s + "server.csr 2>&1",
             "openssl x509 -req -days 2 -in " + s + "server.csr -CA " + s + "ca.pem -CAkey " + s +
                 "ca.key -CAcreateserial -extfile " + s + "san.ext -out " + s + "server.pem 2>&1",
             "openssl req -x509" + ec + " -days 2 -subj '/CN=" + kCheckHost + "' -addext '" + san +
                 "' -keyout " + s + "wrong.key -out " + s + "wrong.pem 2>&1"});
}

namespace {

// The lab's dnsmasq: the check host, nothing else under tarnwick.test.
std::vector<std::string> Dnsmasq(const std::string& address) {
  // In the foreground dnsmasq stays the process that ChildProcess started, and the empty
  // configuration, --no-resolv and --no-hosts keep the machine's own names and servers out of the
  // answers.
  return {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
          "--listen-address=" + address, "--bind-interfaces", "--user=root", "--pid-file=",
          std::string("--address=/") + kCheckHost + "/192.0.2.80",
          std::string("--address=/") + kCheckHost + "/2001:db8:80::80", "--local=/tarnwick.test/"};
}

}  // namespace

::testing::AssertionResult CheckLab::Start(const std::vector<Uplink>& uplinks,
                                           const std::string& resolvConf) {
  char dir[] = "/tmp/tarnwick-lab-XXXXXX";
  if (!mkdtemp(dir)) return ::testing::AssertionFailure() << "mkdtemp: " << std::strerror(errno);
  // Set only once the directory exists, as the destructor removes whatever this names.
  scratch_ = dir;
  WriteText(scratch_ + "/resolv.conf", resolvConf);
  if (auto mounted = PrivateMounts(scratch_ + "/resolv.conf"); !mounted) return mounted;
  if (auto made = MakeCertificates(); !made) return made;
  if (auto up = Sh({"ip link set lo up"}); !up) return up;
  for (std::size_t i = 1; i <= uplinks.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string r = "r" + n;
    auto made = Sh({"ip netns add " + r,
                    "ip link add u" + n + " type veth peer name d" + n + " netns " + r,
                    "ip addr add 10." + n + ".0.2/24 dev u" + n,
                    "ip -6 addr add 2001:db8:" + n + "::2/64 dev u" + n + " nodad",
                    "ip link set u" + n + " up",
                    "ip -n " + r + " link set lo up",
                    "ip -n " + r + " addr add 192.0.2.80/32 dev lo",
                    "ip -n " + r + " -6 addr add 2001:db8:80::80/128 dev lo",
                    "ip -n " + r + " addr add 10." + n + ".0.1/24 dev d" + n,
                    "ip -n " + r + " -6 addr add 2001:db8:" + n + "::1/64 dev d" + n + " nodad",
                    "ip -n " + r + " link set d" + n + " up",
                    "ip route add default via 10." + n + ".0.1 dev u" + n + " metric " + n + "00",
                    "ip -6 route add default via 2001:db8:" + n + "::1 dev u" + n + " metric " +
                        n + "00"});
    if (!made) return made;
    // Until the kernel has made a new link operational (its link watch
    // runs up to a second later) the link drops what is sent through it: a
    // check's first SYN would wait a second for its retransmission.
    if (auto up = Sh({"until ip -br link show u" + n + " | grep -q ' UP ' && ip -n " + r +
                      " -br link show d" + n + " | grep -q ' UP '; do sleep 0.02; done"});
        !up) return up;
    const std::string address = "10." + n + ".0.1";
    if (uplinks[i - 1].dns == "answers") {
      std::vector<std::string> command{"ip", "netns", "exec", r};
      for (std::string& arg : Dnsmasq(address)) command.push_back(std::move(arg));
      routerDns_.push_back(std::make_unique<ChildProcess>(std::move(command)));
      // Asked inside the router's namespace, where the socket lives; after 500 tries, about ten
      // seconds, the command fails.
      if (auto up = Sh({"for i in $(seq 500); do ip netns exec " + r + " ss -Hlun 'sport = :53' | "
                        "grep -q . && exit 0; sleep 0.02; done; exit 1"});
          !up) return up;
    } else if (uplinks[i - 1].dns == "silent") {
      // The port is bound but never answered, so a query runs into the resolver's timeout; an
      // unbound port would be refused at once. "ready" is printed after the bind and flushed,
      // since Python buffers output to a pipe.
      routerDns_.push_back(std::make_unique<ChildProcess>(
          std::vector<std::string>{"ip", "netns", "exec", r, "/usr/bin/python3", "-c",
                                   "import socket, sys, time\n"
                                   "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                   "s.bind(('" + address + "', 53))\n"
                                   "print('ready', flush=True)\n"
                                   "while True: s.recv(4096)\n"},
          ChildProcess::Capture::kStdout));
      if (!routerDns_.back()->started() || !WaitForReady(*routerDns_.back())) {
        return ::testing::AssertionFailure() << "the silent name server of " << r << " did not start";
      }
    }
    // StartServer assigns by index, so the slot must exist first: uplink 1 fills servers_[0].
    servers_.emplace_back();
    if (auto started = StartServer(static_cast<int>(i), uplinks[i - 1].answer, uplinks[i - 1].answer6);
        !started) return started;
  }
  dns_ = std::make_unique<ChildProcess>(Dnsmasq("127.0.0.1"));
  // dnsmasq serves TCP as well as UDP on its port, so a TCP connection shows that it is up.
  if (!dns_->started() || !WaitForListener(53)) {
    return ::testing::AssertionFailure() << "dnsmasq did not start on 127.0.0.1:53";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckLab::StartServer(int uplink, const std::string& answer,
                                                 const std::string& answer6) {
  const std::string s = scratch_ + "/";
  const std::string router = std::string("r").append(std::to_string(uplink));
  std::vector<std::string> command{"ip", "netns", "exec", router,
                                   "/usr/bin/python3", TARNWICK_ANSWER_SERVER, "--address", "::",
                                   "--answer", answer, "--http", "80", "--https",
                                   "443," + s + "server.pem," + s + "server.key", "--https",
                                   "8443," + s + "wrong.pem," + s + "wrong.key"};
  if (!answer6.empty()) command.insert(command.end(), {"--answer6", answer6});
  auto server = std::make_unique<ChildProcess>(std::move(command), ChildProcess::Capture::kStdout);
  if (!server->started() || !WaitForReady(*server)) {
    return ::testing::AssertionFailure() << "the answer server of uplink " << uplink
                                         << " did not start";
  }
  // Stored only when ready; on failure the slot keeps what it had. An old server is let go only
  // here, so a restart calls StopServer first to free the ports.
  servers_[static_cast<std::size_t>(uplink - 1)] = std::move(server);
  return ::testing::AssertionSuccess();
}

// Empties the slot but keeps it, so the other uplinks keep their indexes. The uplink must be one
// that Start made.
void CheckLab::StopServer(int uplink) { servers_[static_cast<std::size_t>(uplink - 1)].reset(); }

CheckLab::~CheckLab() {
  // The children go before the directory that holds their keys and certificates.
  servers_.clear();
  routerDns_.clear();
  dns_.reset();
  if (!scratch_.empty()) {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
}

}  // namespace tarnwick::testing
