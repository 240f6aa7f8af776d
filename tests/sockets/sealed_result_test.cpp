// SPDX-License-Identifier: MIT
// Sealed results: laid out once, then copied into every caller's buffer,
// wherever it lies, referring only to that buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/sockets/provider.h"
#include "platform/sockets/winsock.h"

namespace {

using tarnwick::sockets::NetworkResult;

// Together these cover an IPv4 and an IPv6 prefix, absent texts, and the difference between a blob
// of zero bytes and no blob at all.
std::vector<NetworkResult> Results() {
  return {
      {u"10.0.0.0/24", u"eth0", u"ctx", u"q", std::vector<std::uint8_t>{1, 2, 3, 4, 5},
       {{false, {10, 0, 0, 0}, 24}, {true, {0x20, 0x01, 0x0d, 0xb8, 0, 5}, 64}}},
      {std::nullopt, std::nullopt, u"ctx", std::nullopt, std::vector<std::uint8_t>{}, {}},
      {u"no blob", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
}

// Every pointer of a laid-out result lies inside [begin, begin + length).
void ExpectOnlyInside(const WSAQUERYSETW* laid, DWORD length) {
  const auto* begin = reinterpret_cast<const BYTE*>(laid);
  const auto inside = [&](const void* pointer, std::size_t bytes) {
    // Absent parts are null and have no place to check.
    if (pointer == nullptr) return;
    const auto* at = static_cast<const BYTE*>(pointer);
    EXPECT_GE(at, begin);
    // A part may end exactly at the end of the buffer, so the bound is inclusive: 10 bytes at
    // offset 90 fit a length of 100.
    EXPECT_LE(at + bytes, begin + length);
  };
  for (LPCWSTR text : {laid->lpszServiceInstanceName, laid->lpszComment, laid->lpszContext,
                       laid->lpszQueryString}) {
    // The terminator counts as part of the text, and each unit takes two bytes: u"eth0" needs (4 +
    // 1) * 2 = 10.
    inside(text, text ? (std::char_traits<char16_t>::length(text) + 1) * 2 : 0);
  }
  inside(laid->lpcsaBuffer, laid->dwNumberOfCsAddrs * sizeof(CSADDR_INFO));
  for (DWORD i = 0; i < laid->dwNumberOfCsAddrs; ++i) {
    for (const SOCKET_ADDRESS& address :
         {laid->lpcsaBuffer[i].LocalAddr, laid->lpcsaBuffer[i].RemoteAddr}) {
      inside(address.lpSockaddr, static_cast<std::size_t>(address.iSockaddrLength));
    }
  }
  inside(laid->lpBlob, sizeof(BLOB));
  if (laid->lpBlob) inside(laid->lpBlob->pBlobData, laid->lpBlob->cbSize);
}

TEST(SealedResult, EveryCopyReadsBackAsTheResultAndOutlivesTheImage) {
  for (const NetworkResult& result : Results()) {
    SCOPED_TRACE(result.name ? std::string(result.name->begin(), result.name->end()) : "(null)");
    auto sealed = tarnwick::sockets::SealedResult(result);
    const DWORD length = tarnwick::sockets::ResultBufferSize(*sealed);
    // The size must be the same whether it is asked of the sealed result or of the plain one. A
    // mismatch stops the test here, since the buffers are sized from it.
    ASSERT_EQ(length, tarnwick::sockets::ResultBufferSize(result));
    // Two buffers at other addresses than the image and each other.
    std::vector<std::vector<std::uint64_t>> buffers(2, std::vector<std::uint64_t>(length / 8 + 1));
    for (auto& buffer : buffers) {
      tarnwick::sockets::LayOutResult(*sealed, reinterpret_cast<WSAQUERYSETW*>(buffer.data()));
    }
    // Dropping the only reference before the copies are read is the point of the test: a pointer
    // still leading into the image would be caught by the range check below.
    sealed.reset();  // the image goes; the copies refer only to themselves
    for (auto& buffer : buffers) {
      const auto* laid = reinterpret_cast<const WSAQUERYSETW*>(buffer.data());
      ExpectOnlyInside(laid, length);
      EXPECT_EQ(tarnwick::sockets::ResultFromQuerySet(*laid), result);
    }
  }
}

TEST(SealedResult, ACopyChangedLaterIsLaidOutAsItIsNow) {
  const auto sealed = tarnwick::sockets::SealedResult(Results()[0]);
  // The copy starts out equal to the sealed result, but its name grows, its blob goes from 5 to 6
  // bytes and its prefixes from two to one. A layout reused from the sealed image would not match
  // it.
  NetworkResult changed = *sealed;
  changed.name = u"a longer name than before";
  changed.blob->push_back(6);
  changed.prefixes.pop_back();
  // 64-bit words give the alignment the structure needs, and the extra word covers the remainder:
  // 100 bytes take 100 / 8 + 1 = 13 words, or 104 bytes.
  std::vector<std::uint64_t> buffer(tarnwick::sockets::ResultBufferSize(changed) / 8 + 1);
  auto* laid = reinterpret_cast<WSAQUERYSETW*>(buffer.data());
  tarnwick::sockets::LayOutResult(changed, laid);
  EXPECT_EQ(tarnwick::sockets::ResultFromQuerySet(*laid), changed);
  EXPECT_EQ(*sealed, Results()[0]);
}

// Hands out the same sealed results to every lookup.
class SealedProvider : public tarnwick::sockets::Provider {
 public:
  SealedProvider() {
    for (NetworkResult& result : Results()) {
      // Sealing happens once, here; every lookup shares these objects.
      results_.push_back(tarnwick::sockets::SealedResult(std::move(result)));
    }
  }
  int BeginLookup(const WSAQUERYSETW&, DWORD,
                  std::unique_ptr<tarnwick::sockets::ProviderLookup>* lookup) override {
    *lookup = std::make_unique<Lookup>(results_);
    return 0;
  }

 private:
  class Lookup : public tarnwick::sockets::ProviderLookup {
   public:
    explicit Lookup(const std::vector<std::shared_ptr<const NetworkResult>>& results)
        : results_(results) {}
    // Looking does not move the cursor, so the same result is offered again after a size probe or
    // a refused buffer, until Advance is called.
    int Peek(const NetworkResult** result) override {
      if (cursor_ == results_.size()) return WSA_E_NO_MORE;
      *result = results_[cursor_].get();
      return 0;
    }
    void Advance() override { ++cursor_; }
    int RequestChange(std::shared_ptr<tarnwick::sockets::ChangeSink>) override {
      return WSAEOPNOTSUPP;
    }
    int End() override { return 0; }

   private:
    // The lookup has its own references, so its results stay alive even if the provider goes
    // first.
    const std::vector<std::shared_ptr<const NetworkResult>> results_;
    std::size_t cursor_ = 0;
  };
  std::vector<std::shared_ptr<const NetworkResult>> results_;
};

TEST(SealedResult, ALookupAsksForTheKeptSizeAndFillsOnlyABufferThatHoldsIt) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  tarnwick::sockets::InstallProvider(std::make_shared<SealedProvider>());
  // Two lookups over the same sealed results, into buffers of their own.
  for (int round = 0; round < 2; ++round) {
    WSAQUERYSETW query{};
    query.dwSize = sizeof query;
    HANDLE lookup = nullptr;
    ASSERT_EQ(WSALookupServiceBeginW(&query, LUP_RETURN_ALL, &lookup), 0);
    std::vector<NetworkResult> seen;
    for (;;) {
      DWORD length = 0;
      // With length 0 and no buffer the call fails with WSAEFAULT and stores the size needed. Any
      // other outcome leaves the loop, and the check after it requires that to be the end of the
      // results.
      if (WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, nullptr) == 0 ||
          WSAGetLastError() != WSAEFAULT) {
        break;
      }
      // The fill pattern makes a write by the refused call visible in the first word.
      std::vector<std::uint64_t> buffer(length / 8 + 1, 0xAAAAAAAAAAAAAAAAu);
      auto* laid = reinterpret_cast<WSAQUERYSETW*>(buffer.data());
      // One byte short: refused, nothing written, the same size asked for.
      DWORD shorter = length - 1;
      ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &shorter, laid), SOCKET_ERROR);
      EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
      EXPECT_EQ(shorter, length);
      EXPECT_EQ(buffer[0], 0xAAAAAAAAAAAAAAAAu);
      // The refused call must not have moved on, so this one still gets the same result.
      ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_ALL, &length, laid), 0);
      ExpectOnlyInside(laid, length);
      seen.push_back(tarnwick::sockets::ResultFromQuerySet(*laid));
    }
    EXPECT_EQ(WSAGetLastError(), WSA_E_NO_MORE);
    EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    // Equality with the whole list shows that no result was skipped or repeated by the probes and
    // refusals in between.
    EXPECT_EQ(seen, Results());
  }
  tarnwick::sockets::InstallProvider(nullptr);
}

}  // namespace
