// SPDX-License-Identifier: MIT
// Helpers for tests of the netlink provider in a namespace of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/netlink/provider/netlink_provider.h"
#include "platform/netlink/provider/nla_blob.h"
#include "platform/sockets/provider.h"
#include "tests/netlink/result_printer.h"
#include "tests/support/netns.h"

namespace provider_test {

using tarnwick::netlink::BlobChainBuilder;
using tarnwick::netlink::ConnectivityType;
using tarnwick::netlink::InternetState;
using tarnwick::netlink::NetlinkProvider;
using tarnwick::sockets::NetworkResult;

// Every result of one lookup; *error set when the lookup could not begin.
inline std::vector<NetworkResult> Lookup(tarnwick::sockets::Provider& provider,
                                         DWORD flags = LUP_RETURN_ALL, int* error = nullptr) {
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  query.dwNameSpace = NS_ALL;
  std::unique_ptr<tarnwick::sockets::ProviderLookup> lookup;
  const int begun = provider.BeginLookup(query, flags, &lookup);
  if (error) *error = begun;
  std::vector<NetworkResult> results;
  if (begun != 0) return results;
  const NetworkResult* result = nullptr;
  while (lookup->Peek(&result) == 0) {
    results.push_back(*result);
    lookup->Advance();
  }
  EXPECT_EQ(lookup->Peek(&result), WSA_E_NO_MORE);
  EXPECT_EQ(lookup->End(), 0);
  return results;
}

struct Member {
  std::uint32_t ifType;
  std::uint32_t speedKbps;
  std::string name;
};

inline NetworkResult Network(std::u16string name, std::u16string comment,
                             const std::vector<Member>& members, ConnectivityType connectivity,
                             InternetState internet, const std::vector<std::string>& prefixes = {}) {
  BlobChainBuilder blobs;
  for (const Member& m : members) blobs.Interface(m.ifType, m.speedKbps, m.name);
  blobs.Connectivity(connectivity, internet);
  NetworkResult r;
  r.name = std::move(name);
  r.comment = std::move(comment);
  r.blob = blobs.Take();
  r.prefixes = tarnwick::sockets::Prefixes(prefixes);
  return r;
}

// veth at its reported 10 Gbit/s.
inline Member Veth(std::string name) { return {6, 10'000'000, std::move(name)}; }

// A veth pair va (index 10) and vb (index 11), both up, without automatic
// IPv6 link-local addresses, so that tests see only the addresses they add.
inline ::testing::AssertionResult MakeVethPair() {
  if (auto r = tarnwick::testing::SetSysctl("net.ipv6.conf.default.addr_gen_mode", "1"); !r) {
    return r;
  }
  return tarnwick::testing::Sh({"ip link add name va index 10 type veth peer name vb index 11",
                                "ip link set va up", "ip link set vb up"});
}

}  // namespace provider_test
