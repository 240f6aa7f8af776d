// SPDX-License-Identifier: MIT
// EnumerateNetworks over the scripted provider.
#include "nla/enumerate_networks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/kernel/test_hooks.h"
#include "tests/nla/debug_recorder.h"
#include "tests/nla/nla_blob_builder.h"
#include "tests/support/scripted_provider.h"

namespace {

using tarnwick::sockets::NetworkResult;
using tarnwick::testing::ScriptedProvider;
using Call = ScriptedProvider::Call;
using Texts = std::vector<std::u16string>;
namespace test = tarnwick::test;

// An absent text (null) becomes nullopt and an empty one stays an empty string, so a comparison
// with the optional fields of NetworkResult tells the two apart.
std::optional<std::u16string> Text(LPCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

// Three networks: two blobs, one blob, and one with no texts and no blob.
constexpr std::size_t kRecordCounts[] = {2, 1, 0};
// The order matters: kRecordCounts goes by the same index, and the failure cases count their Next
// calls over exactly these three. Each call builds new values, so a test can compare entries with
// a list the provider never held.
std::vector<NetworkResult> ThreeNetworks() {
  return {
      {u"10.0.0.0/24", u"eth0,eth1", u"ctx", u"query",
       test::Chain({test::InterfaceBlob(6, 1000000, "eth0"), test::ConnectivityBlob(1, 2)}), {}},
      {u"Unidentified network (wlan0)", u"wlan0", std::nullopt, std::nullopt,
       test::ConnectivityBlob(3, 0), {}},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
}

class EnumerateNetworksTest : public testing::Test {
 protected:
  // The provider is installed before a test body runs, but a test can still script it afterwards,
  // because provider_ refers to the same object.
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    tarnwick::sockets::InstallProvider(provider_);
  }
  // The next test must start without this test's provider and without failures still waiting to be
  // injected.
  void TearDown() override {
    tarnwick::sockets::InstallProvider(nullptr);
    tarnwick::kernel::ClearInjectedFailures();
  }

  // What the list held before: it must stay first and untouched.
  NetworkList ListWithOneEntry() {
    // The one entry carries a name and a record whose addresses a test can compare later. Equal
    // addresses show that the entry itself survived, not just a copy with the same content.
    NetworkList list(1);
    list[0].pwszName = kEarlier;
    list[0].blobs.push_back(std::make_unique<NlaBlobInfo>());
    return list;
  }

  // A failing ASSERT in here leaves only this helper, and the calling test goes on with its next
  // check.
  static void ExpectEntryMatches(const NetworkInfo& entry, const NetworkResult& result,
                                 std::size_t records) {
    EXPECT_EQ(Text(entry.pwszName), result.name);
    EXPECT_EQ(Text(entry.pwszComment), result.comment);
    EXPECT_EQ(Text(entry.pwszContext), result.context);
    EXPECT_EQ(Text(entry.pwszQueryString), result.queryString);
    ASSERT_EQ(entry.blobs.size(), records);
    // The third network has neither a record nor a blob, so both blobs[0] and result.blob may be
    // read only when a record is expected.
    if (records > 0) {
      // A record is always NLA_BLOB_SIZE bytes long, so only as many bytes as the provider gave
      // are compared. For the first network these are 45: the 25-byte interface blob and the
      // 20-byte connectivity blob behind it, as the first copy runs on into the second.
      EXPECT_TRUE(std::equal(entry.blobs[0]->blob,
                             entry.blobs[0]->blob + std::min(result.blob->size(), NLA_BLOB_SIZE),
                             result.blob->begin()));
    }
  }

  // Tests compare the pointer, not the text, so this has to be one static array.
  static constexpr WCHAR kEarlier[] = u"earlier";
  std::shared_ptr<ScriptedProvider> provider_ = std::make_shared<ScriptedProvider>(ThreeNetworks());
  test::DebugRecorder debug_;
};

TEST_F(EnumerateNetworksTest, AppendsEveryNetworkInOrderWithAProbeAndAFetchEach) {
  NetworkList list = ListWithOneEntry();
  // Appending may reallocate the list and move its entries, yet the record stays at its address
  // because the entry holds it by pointer.
  const NlaBlobInfo* earlierRecord = list[0].blobs[0].get();

  EXPECT_TRUE(EnumerateNetworks(&list));

  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].pwszName, kEarlier);
  EXPECT_EQ(list[0].blobs[0].get(), earlierRecord);
  const std::vector<NetworkResult> expected = ThreeNetworks();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // Index i + 1 skips the entry that was there before the call.
    ExpectEntryMatches(list[i + 1], expected[i], kRecordCounts[i]);
  }
  EXPECT_EQ(provider_->CallCount(Call::Begin), 1);
  // Three networks take a probe and a fetch each, which makes 6, and the seventh call is the probe
  // that finds no more.
  EXPECT_EQ(provider_->CallCount(Call::Next), 7);
  EXPECT_EQ(provider_->CallCount(Call::End), 1);
  EXPECT_EQ(provider_->OpenLookups(), 0);
  EXPECT_EQ(debug_.Records(), Texts{});
}

TEST_F(EnumerateNetworksTest, NoNetworkIsSuccessWithOneProbe) {
  provider_->SetResults({});
  NetworkList list;
  EXPECT_TRUE(EnumerateNetworks(&list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(provider_->CallCount(Call::Next), 1);
  EXPECT_EQ(provider_->CallCount(Call::End), 1);
  EXPECT_EQ(debug_.Records(), Texts{});
}

TEST_F(EnumerateNetworksTest, EmptyBlobGivesAnEntryWithoutRecords) {
  // The blob here is present but has zero bytes, unlike the third network of ThreeNetworks, which
  // has no blob at all.
  provider_->SetResults({{u"n", std::nullopt, std::nullopt, std::nullopt, test::Bytes{}, {}}});
  NetworkList list;
  EXPECT_TRUE(EnumerateNetworks(&list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].pwszName), u"n");
  EXPECT_TRUE(list[0].blobs.empty());
}

struct FailureCase {
  const char* name;
  // The count starts at 1 and runs separately for each kind of call, so {Call::Next, 3, ...} fails
  // the second probe.
  std::vector<std::tuple<Call, int, int>> failures;  // call, nth, error
  BOOL result;
  std::size_t appended;
  // 0 only where Begin itself fails, as there is then no lookup to end.
  int endCalls;
  Texts debug;
  // It stays 0 when Begin or End fails: those errors show in the result or the debug text, not
  // here.
  int nextError = 0;  // what EnumerateNetworksToEnd says stopped the list
};

// GoogleTest finds this overload through the parameter's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EnumerateFailure : public EnumerateNetworksTest,
                         public testing::WithParamInterface<FailureCase> {};

TEST_P(EnumerateFailure, WritesItsDebugStringAndKeepsWhatWasAppended) {
  const FailureCase& c = GetParam();
  for (const auto& [call, nth, error] : c.failures) provider_->FailCall(call, nth, error);
  NetworkList list = ListWithOneEntry();

  // No case expects -1, so the check also proves that the call writes the value, even when Begin
  // fails.
  int nextError = -1;
  EXPECT_EQ(EnumerateNetworksToEnd(&list, &nextError), c.result);
  EXPECT_EQ(nextError, c.nextError);

  // With Next call 6 failing, the third fetch is lost and two networks were appended, so the list
  // holds 1 + 2 = 3 entries.
  ASSERT_EQ(list.size(), 1 + c.appended);
  EXPECT_EQ(list[0].pwszName, kEarlier);
  const std::vector<NetworkResult> expected = ThreeNetworks();
  for (std::size_t i = 0; i < c.appended; ++i)
    ExpectEntryMatches(list[i + 1], expected[i], kRecordCounts[i]);
  EXPECT_EQ(provider_->CallCount(Call::End), c.endCalls);
  EXPECT_EQ(provider_->OpenLookups(), 0);
  // A failed fetch leaves a debug text but a failed probe leaves none, although both report their
  // error through nextError.
  EXPECT_EQ(debug_.Records(), c.debug);
}

// Next calls: probe 1, fetch 2, probe 3, fetch 4, probe 5, fetch 6, probe 7.
INSTANTIATE_TEST_SUITE_P(
    Paths, EnumerateFailure,
    testing::Values(
        FailureCase{"BeginFails",
                    {{Call::Begin, 1, WSANO_RECOVERY}},
                    FALSE,
                    0,
                    0,
                    {u"Failed to get handle from WSALookupServiceBegin"}},
        FailureCase{"FetchOfThirdFails",
                    {{Call::Next, 6, WSANO_RECOVERY}},
                    TRUE,
                    2,
                    1,
                    {u"Failed to get network"},
                    WSANO_RECOVERY},
        FailureCase{"FetchTooSmallAgain",
                    {{Call::Next, 2, WSAEFAULT}},
                    TRUE,
                    0,
                    1,
                    {u"Failed to get network"},
                    WSAEFAULT},
        FailureCase{"ProbeFailsWithOtherError",
                    {{Call::Next, 3, WSANO_RECOVERY}}, TRUE, 1, 1, {}, WSANO_RECOVERY},
        FailureCase{"ProbeFailsWithInvalidHandle",
                    {{Call::Next, 1, WSA_INVALID_HANDLE}}, TRUE, 0, 1, {}, WSA_INVALID_HANDLE},
        FailureCase{"EndFails",
                    {{Call::End, 1, WSA_INVALID_HANDLE}},
                    TRUE,
                    3,
                    1,
                    {u"Error while trying to free service handle"}},
        FailureCase{"FetchAndEndFail",
                    {{Call::Next, 4, WSANO_RECOVERY}, {Call::End, 1, WSA_INVALID_HANDLE}},
                    TRUE,
                    1,
                    1,
                    {u"Failed to get network", u"Error while trying to free service handle"},
                    WSANO_RECOVERY}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace

// Listing again with the last list: an entry that says the same in its place
// is taken over (its records are the same objects), any other is built anew,
// and every entry matches what the provider says now.
struct KeepingCase {
  const char* name;
  // Edits the results between the two listings.
  std::function<void(std::vector<NetworkResult>*)> change;
  // One flag for each entry of the new list, not of the last one: four when a network is added,
  // two when one is gone.
  std::vector<bool> kept;
};

void PrintTo(const KeepingCase& c, std::ostream* os) { *os << c.name; }

class EnumerateKeeping : public EnumerateNetworksTest,
                         public testing::WithParamInterface<KeepingCase> {};

TEST_P(EnumerateKeeping, TakesOverWhatStaysInItsPlace) {
  tarnwick::sockets::AddressPrefix prefix;
  prefix.address = {10, 0, 0, 0};
  prefix.length = 24;
  std::vector<NetworkResult> results = ThreeNetworks();
  // ThreeNetworks has no prefixes, and the cases that change or remove an address need one to work
  // on.
  results[0].prefixes = {prefix};
  provider_->SetResults(results);
  NetworkList last;
  ASSERT_TRUE(EnumerateNetworks(&last));
  // The addresses are noted before the second listing, which may take entries out of `last`. A
  // null stands for a network without records, so the indices still match the networks.
  std::vector<const NlaBlobInfo*> records;
  for (const NetworkInfo& entry : last) {
    records.push_back(entry.blobs.empty() ? nullptr : entry.blobs[0].get());
  }

  // The change reaches only the local results; the provider answers with them after the next
  // SetResults.
  GetParam().change(&results);
  provider_->SetResults(results);
  NetworkList list;
  std::vector<bool> kept;
  int nextError = -1;
  ASSERT_TRUE(EnumerateNetworksKeeping(&last, &list, &kept, &nextError));
  EXPECT_EQ(nextError, 0);
  EXPECT_EQ(kept, GetParam().kept);
  ASSERT_EQ(list.size(), results.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // A wrong length of `kept` does not stop the test above, so the index is checked before use.
    const bool same = i < kept.size() && kept[i];
    // Without a record there is no address to compare, and the third network is judged by its flag
    // alone.
    if (same && records[i] != nullptr) {
      EXPECT_EQ(list[i].blobs[0].get(), records[i]);
    }
    // With one network more in front, the list has four entries but only three noted addresses,
    // hence the bound on i.
    if (!same && i < records.size() && records[i] != nullptr && !list[i].blobs.empty()) {
      EXPECT_NE(list[i].blobs[0].get(), records[i]);
    }
    EXPECT_EQ(Text(list[i].pwszName), results[i].name);
    EXPECT_EQ(Text(list[i].pwszComment), results[i].comment);
    // The result structure lies at the start of the entry's buffer. Addresses appear in neither
    // the texts nor the blobs checked here, so a stale entry taken over by mistake would show only
    // in this structure.
    const auto* result = reinterpret_cast<const WSAQUERYSETW*>(list[i].pResultBuffer.get());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->dwNumberOfCsAddrs, results[i].prefixes.size());
    if (!results[i].prefixes.empty()) {
      const auto* address =
          reinterpret_cast<const SOCKADDR_IN*>(result->lpcsaBuffer[0].LocalAddr.lpSockaddr);
      // Both sides hold the address with its leading byte first. After AnAddress the four bytes
      // are 10, 0, 1, 0.
      EXPECT_EQ(std::memcmp(&address->sin_addr, results[i].prefixes[0].address.data(), 4), 0);
    }
  }
}

// Entries are matched by position, not by name. OneMoreInFront moves every old network one place
// on, so none is kept although all three are unchanged. An empty text in place of an absent one
// counts as a change too.
INSTANTIATE_TEST_SUITE_P(
    Changes, EnumerateKeeping,
    testing::Values(
        KeepingCase{"Nothing", [](auto*) {}, {true, true, true}},
        KeepingCase{"AComment", [](auto* r) { (*r)[1].comment = u"wlan1"; }, {true, false, true}},
        KeepingCase{"ABlobByte",
                    [](auto* r) { (*r)[1].blob = test::ConnectivityBlob(3, 1); },
                    {true, false, true}},
        KeepingCase{"AnAddress", [](auto* r) { (*r)[0].prefixes[0].address[2] = 1; },
                    {false, true, true}},
        KeepingCase{"AnAddressGone", [](auto* r) { (*r)[0].prefixes.clear(); },
                    {false, true, true}},
        KeepingCase{"ANameNowAbsent", [](auto* r) { (*r)[1].name = std::nullopt; },
                    {true, false, true}},
        KeepingCase{"AnEmptyTextWhereNoneWas", [](auto* r) { (*r)[2].context = u""; },
                    {true, true, false}},
        KeepingCase{"OneMoreInFront",
                    [](auto* r) { r->insert(r->begin(), {u"new", {}, {}, {}, {}, {}}); },
                    {false, false, false, false}},
        KeepingCase{"TheLastGone", [](auto* r) { r->pop_back(); }, {true, true}}),
    [](const auto& info) { return std::string(info.param.name); });
