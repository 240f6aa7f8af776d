// SPDX-License-Identifier: MIT
// The replay provider answers lookups as the provider it stands in for: in
// the NLA name space, with the parts of each result the flags ask for.
#include <gtest/gtest.h>

#include "platform/replay/replay_provider.h"

namespace tarnwick::replay {
namespace {

using sockets::NetworkResult;

// Every optional part is filled, so a part that the flags should have held back, or one wrongly
// left out, shows in a comparison.
NetworkResult Whole() {
  NetworkResult result;
  result.name = u"10.0.0.0/24";
  result.comment = u"eth0";
  result.context = u"context";
  result.queryString = u"query";
  result.blob = std::vector<std::uint8_t>{1, 2, 3};
  sockets::AddressPrefix prefix;
  prefix.address = {10, 0, 0, 0};
  prefix.length = 24;
  result.prefixes = {prefix};
  return result;
}

// The results of one lookup; *error set to BeginLookup's answer.
std::vector<NetworkResult> Lookup(DWORD nameSpace, DWORD flags, int* error) {
  // Two equal results make the loop below depend on Advance and show that the second result is
  // treated like the first.
  ReplayProvider provider({Whole(), Whole()});
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  query.dwNameSpace = nameSpace;
  std::unique_ptr<sockets::ProviderLookup> lookup;
  *error = provider.BeginLookup(query, flags, &lookup);
  std::vector<NetworkResult> results;
  const NetworkResult* result = nullptr;
  // A refused lookup leaves the pointer null and the list empty. Otherwise any nonzero answer from
  // Peek ends the loop.
  while (lookup && lookup->Peek(&result) == 0) {
    // Peek hands out only a pointer, so the result is copied before the lookup moves on and before
    // both lookup and provider end with this function.
    results.push_back(*result);
    lookup->Advance();
  }
  return results;
}

TEST(ReplayProvider, AnswersTheNlaNameSpaceAloneOrAmongAllAndRefusesAnother) {
  struct Case {
    DWORD nameSpace;
    int error;
  };
  for (const Case& c : {Case{NS_ALL, 0}, Case{NS_NLA, 0}, Case{12 /* NS_DNS */, WSAEINVAL}}) {
    int error = -1;
    const std::vector<NetworkResult> results = Lookup(c.nameSpace, LUP_RETURN_ALL, &error);
    EXPECT_EQ(error, c.error) << "name space " << c.nameSpace;
    // Both results arrive when the name space is accepted, and none when it is refused.
    EXPECT_EQ(results.size(), c.error == 0 ? 2u : 0u) << "name space " << c.nameSpace;
  }
}

TEST(ReplayProvider, HandsOutOnlyThePartsTheFlagsAskFor) {
  struct Case {
    const char* what;
    DWORD flags;
    NetworkResult expected;
  };
  // The context comes with every result, even with flags 0, so each expectation below starts from
  // it and adds only what its flags name.
  NetworkResult bare;
  bare.context = u"context";
  NetworkResult named = bare;
  named.name = u"10.0.0.0/24";
  NetworkResult addressed = bare;
  addressed.prefixes = Whole().prefixes;
  NetworkResult blobAndComment = bare;
  blobAndComment.blob = Whole().blob;
  blobAndComment.comment = u"eth0";
  NetworkResult queried = bare;
  queried.queryString = u"query";
  const Case cases[] = {
      {"all", LUP_RETURN_ALL, Whole()},
      {"none", 0, bare},
      {"name", LUP_RETURN_NAME, named},
      {"addresses", LUP_RETURN_ADDR, addressed},
      {"blob and comment", LUP_RETURN_BLOB | LUP_RETURN_COMMENT, blobAndComment},
      {"query string", LUP_RETURN_QUERY_STRING, queried},
  };
  for (const Case& c : cases) {
    int error = -1;
    const std::vector<NetworkResult> results = Lookup(NS_NLA, c.flags, &error);
    ASSERT_EQ(error, 0) << c.what;
    // The same filtered result is expected twice, as the flags apply to each result of the lookup
    // and not just to the first.
    EXPECT_EQ(results, (std::vector<NetworkResult>{c.expected, c.expected})) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick::replay
