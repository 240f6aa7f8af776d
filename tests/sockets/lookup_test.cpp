// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kernel/test_hooks.h"
#include "platform/sockets/winsock.h"
#include "tests/support/scripted_provider.h"

namespace {

using tarnwick::sockets::NetworkResult;
using tarnwick::testing::ScriptedProvider;

// Runs the lookup calls against a provider scripted with three results and checks buffer sizes,
// layout, error codes and handle lifetime. The fixture installs the provider but leaves WSAStartup
// to the tests, because one of them needs a process where it has not run. Enumeration goes by
// probe and fetch: a call with too short a length reports the size needed and stays on the same
// result, and one with enough room moves on, until WSA_E_NO_MORE. The last test does without the
// fixture and covers the start count and failures injected into single calls.
WSAQUERYSETW AllNameSpaces() {
  WSAQUERYSETW query{};
  query.dwSize = sizeof query;
  query.dwNameSpace = NS_ALL;
  return query;
}

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The results differ in what they leave out. The second has an empty blob and the third has
    // none, and the two must still be distinct when read back.
    provider_ = std::make_shared<ScriptedProvider>(std::vector<NetworkResult>{
        {u"10.0.0.0/24", u"eth0", std::nullopt, std::nullopt, std::vector<std::uint8_t>{1, 2, 3},
         {{false, {10, 0, 0, 0}, 24}, {true, {0x20, 0x01, 0x0d, 0xb8, 0, 5}, 64}}},
        {std::nullopt, std::nullopt, u"ctx", u"q", std::vector<std::uint8_t>{}, {}},
        {u"no blob", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
    });
    tarnwick::sockets::InstallProvider(provider_);
  }
  void TearDown() override { tarnwick::sockets::InstallProvider(nullptr); }

  static void Start() {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }

  std::shared_ptr<ScriptedProvider> provider_;
};

TEST_F(Lookup, NothingWorksBeforeStartUp) {
  // A fresh process, whatever other tests of this binary started before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, whose memory the parent cannot see, so the verdict
  // travels as the exit code. A Begin count of 0 shows that the call was refused before it reached
  // the provider.
  EXPECT_EXIT(
      {
        WSAQUERYSETW query = AllNameSpaces();
        HANDLE lookup = nullptr;
        bool refused = WSALookupServiceBeginW(&query, LUP_RETURN_ALL, &lookup) == SOCKET_ERROR &&
                       WSAGetLastError() == WSANOTINITIALISED &&
                       provider_->CallCount(ScriptedProvider::Call::Begin) == 0;
        std::exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Lookup, ProbeGivesExactSizeThenFetchLaysOutEveryResultInOrder) {
  Start();
  WSAQUERYSETW query = AllNameSpaces();
  HANDLE lookup = nullptr;
  ASSERT_EQ(WSALookupServiceBeginW(&query, LUP_RETURN_ALL, &lookup), 0);

  std::vector<NetworkResult> seen;
  for (;;) {
    DWORD length = 0;
    WSAQUERYSETW dummy;
    // No result fits in a length of 0, so this call can only report the size or the end of the
    // list.
    ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, &dummy), SOCKET_ERROR);
    if (WSAGetLastError() == WSA_E_NO_MORE) break;
    ASSERT_EQ(WSAGetLastError(), WSAEFAULT);
    ASSERT_GE(length, sizeof(WSAQUERYSETW));
    // One byte short is still too small, and reports the same size.
    std::vector<std::uint64_t> storage(length / 8 + 1);
    // Storage made of 64-bit words aligns the structure and its pointers. Dividing and adding one
    // covers any length: 100 bytes give 13 words, which is 104 bytes, and 96 bytes give 13 as
    // well.
    auto* results = reinterpret_cast<WSAQUERYSETW*>(storage.data());
    DWORD shorter = length - 1;
    ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &shorter, results), SOCKET_ERROR);
    EXPECT_EQ(shorter, length);
    ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, results), 0);
    auto* begin = reinterpret_cast<const BYTE*>(results);
    // What a result points to must lie inside the caller's buffer, within the reported length. A
    // blob without a data pointer has nothing to check.
    if (results->lpBlob && results->lpBlob->pBlobData) {
      EXPECT_GE(results->lpBlob->pBlobData, begin);
      EXPECT_LE(results->lpBlob->pBlobData + results->lpBlob->cbSize, begin + length);
    }
    if (results->dwNumberOfCsAddrs == 2) {
      // The first entry: 10.0.0.0 and its mask 255.255.255.0.
      const auto* local = reinterpret_cast<const SOCKADDR_IN*>(results->lpcsaBuffer[0].LocalAddr.lpSockaddr);
      // RemoteAddr carries the mask: a prefix length of 24 is 24 one bits, so three bytes of 255
      // and one of 0.
      const auto* mask = reinterpret_cast<const SOCKADDR_IN*>(results->lpcsaBuffer[0].RemoteAddr.lpSockaddr);
      EXPECT_EQ(local->sin_family, WS_AF_INET);
      EXPECT_EQ(std::vector<BYTE>(local->sin_addr, local->sin_addr + 4), (std::vector<BYTE>{10, 0, 0, 0}));
      EXPECT_EQ(std::vector<BYTE>(mask->sin_addr, mask->sin_addr + 4), (std::vector<BYTE>{255, 255, 255, 0}));
      EXPECT_EQ(results->lpcsaBuffer[1].LocalAddr.lpSockaddr->sa_family, WS_AF_INET6);
    }
    for (DWORD i = 0; i < results->dwNumberOfCsAddrs; ++i) {
      for (const SOCKET_ADDRESS& address :
           {results->lpcsaBuffer[i].LocalAddr, results->lpcsaBuffer[i].RemoteAddr}) {
        const auto* at = reinterpret_cast<const BYTE*>(address.lpSockaddr);
        EXPECT_GE(at, begin);
        EXPECT_LE(at + address.iSockaddrLength, begin + length);
      }
    }
    // The buffer is freed at the end of this iteration, so the result is converted while its
    // pointers still hold.
    seen.push_back(tarnwick::sockets::ResultFromQuerySet(*results));
  }
  EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, u"10.0.0.0/24");
  EXPECT_EQ(seen[0].blob, (std::vector<std::uint8_t>{1, 2, 3}));
  // The address list: a prefix and its mask per entry, read back as given.
  EXPECT_EQ(seen[0].prefixes,
            (std::vector<tarnwick::sockets::AddressPrefix>{
                {false, {10, 0, 0, 0}, 24}, {true, {0x20, 0x01, 0x0d, 0xb8, 0, 5}, 64}}));
  EXPECT_TRUE(seen[1].prefixes.empty());
  EXPECT_EQ(seen[1].name, std::nullopt);
  EXPECT_EQ(seen[1].context, u"ctx");
  EXPECT_EQ(seen[1].blob, std::vector<std::uint8_t>{});
  EXPECT_EQ(seen[2].blob, std::nullopt);
  // Three results take three calls each (probe, one byte short, fetch), and a last probe finds the
  // end: 10 in all.
  EXPECT_EQ(provider_->CallCount(ScriptedProvider::Call::Next), 3 * 3 + 1);
}

TEST_F(Lookup, InjectedFailuresReachTheCallerAndEndedHandlesAreDead) {
  Start();
  WSAQUERYSETW query = AllNameSpaces();
  HANDLE lookup = nullptr;
  provider_->FailCall(ScriptedProvider::Call::Begin, 1, WSASYSNOTREADY);
  EXPECT_EQ(WSALookupServiceBeginW(&query, LUP_RETURN_ALL, &lookup), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSASYSNOTREADY);

  ASSERT_EQ(WSALookupServiceBeginW(&query, LUP_RETURN_ALL, &lookup), 0);
  // Failing the second call lets the first one answer the size probe with WSAEFAULT as usual, so
  // the two errors can be told apart.
  provider_->FailCall(ScriptedProvider::Call::Next, 2, WSANO_RECOVERY);
  provider_->FailCall(ScriptedProvider::Call::End, 1, WSA_INVALID_HANDLE);
  DWORD length = 0;
  EXPECT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANO_RECOVERY);
  EXPECT_EQ(WSALookupServiceEnd(lookup), SOCKET_ERROR);
  // A failed End still closes the lookup, so the handle is refused from here on.
  EXPECT_EQ(provider_->OpenLookups(), 0);
  EXPECT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
  EXPECT_EQ(WSALookupServiceEnd(lookup), SOCKET_ERROR);
}

TEST(StartUp, CountsEveryStartAndInjectedFailureLeavesTheCountAlone) {
  WSADATA data;
  // The count belongs to the process and other tests may have raised it, so only the difference is
  // checked: three calls, of which two succeed, add 2.
  int before = tarnwick::sockets::StartupCount();
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  tarnwick::kernel::FailNextCalls("WSAStartup", WSASYSNOTREADY);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
  EXPECT_EQ(tarnwick::sockets::StartupCount(), before + 2);
  tarnwick::kernel::FailNextCalls("WSACreateEvent", WSA_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(WSACreateEvent(), WSA_INVALID_EVENT);
  // The injected failure was used up by the call before, so this one makes a real event.
  WSAEVENT event = WSACreateEvent();
  ASSERT_NE(event, WSA_INVALID_EVENT);
  EXPECT_TRUE(WSACloseEvent(event));
  EXPECT_FALSE(WSASetEvent(event));
}

}  // namespace
