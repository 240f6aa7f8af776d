// SPDX-License-Identifier: MIT
// A small internet for connectivity tests, built inside the test's own
// network namespace: uplinks u1, u2, ... each to a router namespace r1, r2,
// ... that runs the answer server on 192.0.2.80 (ports 80, and 443 with a
// certificate of the lab's own authority and 8443 with a self-signed one),
// and dnsmasq on this namespace's loopback as its resolver, through a
// resolv.conf bound over the file in a private mount namespace. Nothing of
// it outlives the namespace's child.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tarnwick::testing {

// The name every lab resolver answers (192.0.2.80 and 2001:db8:80::80);
// other names under tarnwick.test do not exist.
inline constexpr char kCheckHost[] = "check.tarnwick.test";

class CheckLab {
 public:
  struct Uplink {
    std::string answer = "ok";  // what the server says on paths it has no answer of its own for
    std::string answer6 = "";   // the same to clients over IPv6; empty: `answer`
    // The router's own name server on 10.N.0.1:53: none (""), dnsmasq
    // answering as the lab's resolver does ("answers"), or one that reads
    // every query and never answers ("silent").
    std::string dns = "";
  };

  // The host's resolv.conf: the lab's dnsmasq on loopback.
  static constexpr char kLoopbackResolver[] = "nameserver 127.0.0.1\noptions timeout:1 attempts:2\n";

  // Call inside RunInNetworkNamespace.
  ::testing::AssertionResult Start(const std::vector<Uplink>& uplinks,
                                   const std::string& resolvConf = kLoopbackResolver);
  ~CheckLab();

  // The lab's certificate authority, for the checks' CA file.
  const std::string& caFile() const { return caFile_; }
  const std::string& scratch() const { return scratch_; }
  // The uplink's host interface ("u1").
  static std::string Interface(int uplink) { return "u" + std::to_string(uplink); }

  // Ends and restarts the server of an uplink (1-based).
  void StopServer(int uplink);
  ::testing::AssertionResult StartServer(int uplink, const std::string& answer,
                                         const std::string& answer6 = "");

 private:
  ::testing::AssertionResult MakeCertificates();
  std::string scratch_;
  std::string caFile_;
  std::unique_ptr<ChildProcess> dns_;
  std::vector<std::unique_ptr<ChildProcess>> routerDns_;
  std::vector<std::unique_ptr<ChildProcess>> servers_;
};

}  // namespace tarnwick::testing
