// SPDX-License-Identifier: MIT
// The watch's comparison of one listing with the next: only the networks
// whose results changed are read again, and what it says is what
// comparing the whole listings says.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sockets/provider.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/scripted_provider.h"
#include "tools/tarnwick-cli/changes.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/seen_networks.h"

namespace {

namespace cli = tarnwick::cli;
namespace test = tarnwick::test;
using tarnwick::sockets::AddressPrefix;
using tarnwick::sockets::NetworkResult;

NetworkResult Lan(const std::string& name, const std::string& member, DWORD speed = 1000000,
                  DWORD internet = 2, std::vector<std::uint8_t> prefixes = {}) {
  NetworkResult result;
  result.name = std::u16string(name.begin(), name.end());
  result.comment = std::u16string(member.begin(), member.end());
  result.blob = test::Chain({test::InterfaceBlob(6, speed, member),
                             test::ConnectivityBlob(2, internet)});
  for (std::uint8_t third : prefixes) {
    AddressPrefix prefix;
    prefix.address = {10, 0, third, 0};
    prefix.length = 24;
    result.prefixes.push_back(prefix);
  }
  return result;
}

cli::Listing ListingOf(tarnwick::testing::ScriptedProvider& provider,
                       std::vector<NetworkResult> results) {
  provider.SetResults(std::move(results));
  cli::Listing listing;
  EXPECT_TRUE(cli::RunListing(&listing));
  return listing;
}

std::vector<cli::NetworkFacts> AllFacts(const cli::Listing& listing) {
  std::vector<cli::NetworkFacts> facts;
  for (const NetworkInfo& entry : listing.networks) facts.push_back(cli::FactsOf(entry));
  return facts;
}

TEST(SeenNetworks, SayWhatComparingTheWholeListingsSays) {
  auto provider = std::make_shared<tarnwick::testing::ScriptedProvider>();
  tarnwick::sockets::InstallProvider(provider);
  const std::vector<NetworkResult> start = {Lan("10.0.1.0/24", "eth0", 1000000, 2, {1}),
                                            Lan("10.0.2.0/24", "eth1"),
                                            Lan("10.0.3.0/24", "eth2")};
  const auto with = [&](std::size_t i, NetworkResult result) {
    std::vector<NetworkResult> results = start;
    results[i] = std::move(result);
    return results;
  };
  std::vector<NetworkResult> added = start;
  added.push_back(Lan("10.0.4.0/24", "eth3"));
  const struct {
    const char* what;
    std::vector<NetworkResult> after;
  } cases[] = {
      {"nothing changed", start},
      {"a member slower", with(1, Lan("10.0.2.0/24", "eth1", 100000))},
      {"internet lost", with(2, Lan("10.0.3.0/24", "eth2", 1000000, 1))},
      {"a prefix added", with(0, Lan("10.0.1.0/24", "eth0", 1000000, 2, {1, 7}))},
      {"renamed in its place", with(1, Lan("10.0.9.0/24", "eth1"))},
      {"a network added", added},
      {"a network removed", {start[0], start[2]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cli::Listing before = ListingOf(*provider, start);
    const cli::Listing after = ListingOf(*provider, c.after);
    cli::SeenNetworks seen = cli::SeeNetworks(before);
    std::optional<cli::ListingChanges> changes;
    const cli::SeenNetworks next = cli::SeeNetworks(after, &seen, &changes);
    ASSERT_TRUE(changes);
    const cli::ListingChanges whole = cli::CompareListings(AllFacts(before), AllFacts(after));
    EXPECT_EQ(cli::ChangesText(*changes), cli::ChangesText(whole));
    EXPECT_EQ(cli::ChangesJson(*changes), cli::ChangesJson(whole));
    EXPECT_EQ(next.facts, AllFacts(after));
  }
  // (The listings carry what the provider gave.)
  EXPECT_EQ(cli::ChangesText(cli::CompareListings(
                AllFacts(ListingOf(*provider, start)),
                AllFacts(ListingOf(*provider, with(2, Lan("10.0.3.0/24", "eth2", 1000000, 1)))))),
            "10.0.3.0/24 internet lost");
  tarnwick::sockets::InstallProvider(nullptr);
}

}  // namespace
