// SPDX-License-Identifier: MIT
// The watch's comparison of one listing with the next: only the networks
// whose results changed are read again, and what it says is what
// comparing the whole listings says.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sockets/provider.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/scripted_provider.h"
#include "tools/tarnwick-cli/changes.h"
#include "tools/tarnwick-cli/listing.h"
#include "tools/tarnwick-cli/result_bytes.h"
#include "tools/tarnwick-cli/seen_networks.h"

namespace {

namespace cli = tarnwick::cli;
namespace test = tarnwick::test;
using tarnwick::connectivity::Reachability;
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

// Every network's facts, read whole, with the check's states and the
// members' ports the listing carries.
std::vector<cli::NetworkFacts> AllFacts(const cli::Listing& listing) {
  std::vector<cli::NetworkFacts> facts;
  for (const NetworkInfo& entry : listing.networks) {
    cli::NetworkFacts network = cli::FactsOf(entry, listing.reachability);
    for (const cli::InterfaceFacts& member : network.interfaces) {
      if (auto ports = listing.ports.find(member.name); ports != listing.ports.end()) {
        network.ports[member.name] = ports->second;
      }
    }
    facts.push_back(std::move(network));
  }
  return facts;
}

// The next listing seen after `seen` says what comparing the whole
// listings says, and keeps the facts that reading them whole gives.
void ExpectSaysWhatTheWholeListingsSay(const cli::Listing& before, const cli::Listing& after,
                                       cli::SeenNetworks* seen) {
  std::optional<cli::ListingChanges> changes;
  *seen = cli::SeeNetworks(after, seen, &changes);
  ASSERT_TRUE(changes);
  const cli::ListingChanges whole = cli::CompareListings(AllFacts(before), AllFacts(after));
  EXPECT_EQ(cli::ChangesText(*changes), cli::ChangesText(whole));
  EXPECT_EQ(cli::ChangesJson(*changes), cli::ChangesJson(whole));
  EXPECT_EQ(seen->facts, AllFacts(after));
  // The bytes kept are those of the new listing's entries, place by place.
  ASSERT_EQ(seen->bytes.size(), after.networks.size());
  for (std::size_t i = 0; i < after.networks.size(); ++i) {
    EXPECT_EQ(seen->bytes[i], cli::ResultBytes(after.networks[i])) << i;
  }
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

// Where networks came, went or were renamed, only the stretch between the
// places that kept their names is compared by name: these are the pairs
// where pairing the ends place by place could go wrong.
TEST(SeenNetworks, AroundNetworksThatCameOrWentSayWhatTheWholeListingsSay) {
  auto provider = std::make_shared<tarnwick::testing::ScriptedProvider>();
  tarnwick::sockets::InstallProvider(provider);
  const NetworkResult a = Lan("10.0.1.0/24", "eth0"), b = Lan("10.0.2.0/24", "eth1"),
                      c = Lan("10.0.3.0/24", "eth2"), d = Lan("10.0.4.0/24", "eth3"),
                      e = Lan("10.0.5.0/24", "eth4");
  const NetworkResult renamedB = Lan("10.0.9.0/24", "eth1"), slowerD = Lan("10.0.4.0/24", "eth3", 10);
  // The same name as c on another member (a replayed snapshot may hold it).
  const NetworkResult twinC = Lan("10.0.3.0/24", "eth7"), slowerC = Lan("10.0.3.0/24", "eth2", 10);
  NetworkResult nameless = Lan("", "eth8");
  nameless.name.reset();
  const struct {
    const char* what;
    std::vector<NetworkResult> before, after;
  } cases[] = {
      {"added at the front", {a, b, c}, {d, a, b, c}},
      {"removed at the end", {a, b, c, d}, {a, b, c}},
      {"added in the middle, one behind changed", {a, b, c, d}, {a, b, e, c, slowerD}},
      {"renamed while another comes", {a, b, c, d}, {a, renamedB, e, c, d}},
      {"renamed while another goes", {a, b, c, d}, {a, renamedB, d}},
      {"two swap places", {a, b, c, d}, {a, c, b, d}},
      {"the first and the last swap", {a, b, c, d}, {d, b, c, a}},
      {"reversed", {a, b, c, d, e}, {e, d, c, b, a}},
      {"all new", {a, b}, {c, d, e}},
      {"all gone", {a, b, c}, {}},
      {"from none", {}, {a, b}},
      {"a twin added before the one behind", {a, b, c, d}, {a, twinC, c, d}},
      {"a twin added before the one behind, which changed", {a, b, c}, {a, twinC, slowerC}},
      {"a twin gone before the one behind", {a, twinC, b, c}, {a, b, c}},
      {"twins swap", {a, c, twinC, d}, {a, twinC, c, d}},
      {"a nameless one comes", {a, b, c}, {a, nameless, b, c}},
      {"a nameless one goes, one renamed", {a, nameless, b, c}, {a, renamedB, c}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cli::Listing before = ListingOf(*provider, c.before);
    const cli::Listing after = ListingOf(*provider, c.after);
    cli::SeenNetworks seen = cli::SeeNetworks(before);
    ExpectSaysWhatTheWholeListingsSay(before, after, &seen);
  }

  // A check's state or a member's ports change no bytes: the networks they
  // concern are read again all the same, here and around a stretch.
  const auto withStates = [&](std::vector<NetworkResult> results, const std::string& name,
                              Reachability state) {
    cli::Listing listing = ListingOf(*provider, std::move(results));
    listing.reachability.emplace();
    (*listing.reachability)["10.0.1.0/24"] = {Reachability::kFull, ""};
    (*listing.reachability)[name] = {state, state == Reachability::kPortal ? "http://p/" : ""};
    return listing;
  };
  const cli::Listing checked = withStates({a, b, c}, "10.0.3.0/24", Reachability::kFull);
  const cli::Listing portal = withStates({a, e, b, c}, "10.0.3.0/24", Reachability::kPortal);
  cli::Listing bridged = withStates({a, e, b, c}, "10.0.3.0/24", Reachability::kPortal);
  bridged.ports["eth2"] = {"veth0", "veth1"};
  cli::Listing unbridged = ListingOf(*provider, {a, b, c});
  unbridged.ports["eth0"] = {"veth2"};
  const cli::Listing plain = ListingOf(*provider, {a, b, c});
  const cli::Listing* listings[] = {&plain, &checked, &portal, &bridged, &unbridged, &plain};
  cli::SeenNetworks seen = cli::SeeNetworks(plain);
  for (std::size_t i = 1; i < std::size(listings); ++i) {
    SCOPED_TRACE(i);
    ExpectSaysWhatTheWholeListingsSay(*listings[i - 1], *listings[i], &seen);
  }
  tarnwick::sockets::InstallProvider(nullptr);
}

// Listings one after the other, each made from the last by networks that
// came, went, were renamed, moved or changed, from few names (so that some
// occur twice): every change says what comparing the whole listings says.
TEST(SeenNetworks, ListingAfterListingSayWhatTheWholeListingsSay) {
  auto provider = std::make_shared<tarnwick::testing::ScriptedProvider>();
  tarnwick::sockets::InstallProvider(provider);
  std::mt19937 random(2612);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto network = [&] {
    return Lan("10.0." + std::to_string(pick(6)) + ".0/24", "eth" + std::to_string(pick(8)),
               pick(2) ? 1000000 : 100000, pick(2) + 1,
               {static_cast<std::uint8_t>(pick(3))});
  };
  std::vector<NetworkResult> results;
  for (int i = 0; i < 6; ++i) results.push_back(network());
  cli::Listing before = ListingOf(*provider, results);
  cli::SeenNetworks seen = cli::SeeNetworks(before);
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    for (int edits = pick(3) + 1; edits > 0; --edits) {
      const auto at = [&] { return static_cast<std::size_t>(pick(static_cast<int>(results.size()))); };
      switch (results.empty() ? 0 : pick(5)) {
        case 0:
          results.insert(results.begin() + static_cast<std::ptrdiff_t>(results.empty() ? 0 : at()),
                         network());
          break;
        case 1:
          results.erase(results.begin() + static_cast<std::ptrdiff_t>(at()));
          break;
        case 2:
          std::swap(results[at()], results[at()]);
          break;
        default:
          results[at()] = network();  // renamed, changed, or the same again
          break;
      }
    }
    cli::Listing after = ListingOf(*provider, results);
    ExpectSaysWhatTheWholeListingsSay(before, after, &seen);
    if (::testing::Test::HasFailure()) break;
    before = std::move(after);
  }
  tarnwick::sockets::InstallProvider(nullptr);
}

}  // namespace
