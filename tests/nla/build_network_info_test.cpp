// SPDX-License-Identifier: MIT
// The chain walk of BuildNetworkInfo and the header-type names.
#include <gtest/gtest.h>

#include <string>

#include "nla/network_info.h"
#include "tests/nla/nla_blob_builder.h"

namespace {

using tarnwick::test::Bytes;
using tarnwick::test::Chain;
using tarnwick::test::ConnectivityBlob;
using tarnwick::test::InterfaceBlob;
using tarnwick::test::SetNextOffset;
using tarnwick::test::WordsBlob;

// A result as a lookup hands it out, over blob data that the test owns.
struct Result {
  Bytes data;
  BLOB blob{};
  WSAQUERYSETW querySet{};

  explicit Result(Bytes bytes) : data(std::move(bytes)) {
    blob.cbSize = static_cast<ULONG>(data.size());
    blob.pBlobData = data.data();
    querySet.dwSize = sizeof querySet;
    querySet.lpBlob = &blob;
  }
};

// `size` bytes of blob data holding `blobs` at the given offsets, with the
// given next offsets; the bytes in between are a recognisable filler.
Bytes Layout(std::size_t size, std::vector<std::pair<std::size_t, Bytes>> blobs) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
  for (const auto& [offset, blob] : blobs) {
    for (std::size_t i = 0; i < blob.size() && offset + i < size; ++i) data[offset + i] = blob[i];
  }
  return data;
}

Bytes WithNext(Bytes blob, DWORD next) {
  SetNextOffset(&blob, 0, next);
  return blob;
}

struct ChainCase {
  const char* name;
  Bytes data;
  std::vector<std::size_t> offsets;  // where each record's copy begins, in order
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainWalk : public testing::TestWithParam<ChainCase> {};

// Every record holds the 1048 bytes of blob data from its offset on, and
// zeros where the data ends.
TEST_P(ChainWalk, GivesOneRecordPerBlobReachedWithPaddedCopies) {
  const ChainCase& c = GetParam();
  Result result(c.data);
  NetworkInfo entry;
  BuildNetworkInfo(&result.querySet, &entry);

  ASSERT_EQ(entry.blobs.size(), c.offsets.size());
  for (std::size_t r = 0; r < c.offsets.size(); ++r) {
    Bytes expected(NLA_BLOB_SIZE, 0);
    for (std::size_t i = 0; i < NLA_BLOB_SIZE && c.offsets[r] + i < c.data.size(); ++i) {
      expected[i] = c.data[c.offsets[r] + i];
    }
    const NlaBlobInfo& record = *entry.blobs[r];
    EXPECT_EQ(Bytes(record.blob, record.blob + NLA_BLOB_SIZE), expected) << "record " << r;
    EXPECT_EQ(record.pszConnectivityTypeName, nullptr);
    EXPECT_EQ(record.pszHeaderTypeName, nullptr);
  }
}

Bytes Blob20(DWORD next) { return WithNext(ConnectivityBlob(1, 2), next); }

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChainWalk,
    testing::Values(
        ChainCase{"OneBlobNextZero", ConnectivityBlob(1, 2), {0}},
        // Next offsets count from the start of the data: 40 is not 20 + 40.
        ChainCase{"ThreeBlobsAbsoluteOffsets",
                  Chain({ConnectivityBlob(1, 2), ConnectivityBlob(2, 1), ConnectivityBlob(3, 0)}),
                  {0, 20, 40}},
        ChainCase{"NextEqualToSizeEnds", Layout(40, {{0, Blob20(40)}, {20, Blob20(0)}}), {0}},
        ChainCase{"NextBeyondSizeEnds", Layout(40, {{0, Blob20(0xFFFFFFF0)}, {20, Blob20(0)}}), {0}},
        ChainCase{"FirstCopyHoldsTheFollowingBlob",
                  Chain({ConnectivityBlob(1, 2), InterfaceBlob(6, 1000, "e")}), {0, 20}},
        ChainCase{"BlobNearTheEndIsPadded", Layout(150, {{0, Blob20(100)}, {100, Blob20(0)}}),
                  {0, 100}},
        // The copy is 1048 bytes whatever header.dwSize says.
        ChainCase{"LongDataCopiedInFull", Layout(1200, {{0, Blob20(1100)}, {1100, Blob20(0)}}),
                  {0, 1100}},
        // The next offset of the blob at 144 lies beyond the data: it reads as 0.
        ChainCase{"HeaderCutByTheEnd", Layout(150, {{0, Blob20(144)}, {144, Bytes{3, 0, 0, 0, 20, 0}}}),
                  {0, 144}},
        // Only the low half of the next offset lies inside: 0x0010 sends the
        // walk on to offset 16.
        ChainCase{"NextOffsetHalfInside",
                  Layout(150, {{0, Blob20(140)}, {140, Bytes{3, 0, 0, 0, 20, 0, 0, 0, 16, 0}},
                               {16, Bytes{3, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}}}),
                  {0, 140, 16}},
        // A blob that starts at the last byte still gives a record.
        ChainCase{"LastBlobAtTheLastByte", Layout(41, {{0, Blob20(40)}, {40, Bytes{3}}}), {0, 40}},
        ChainCase{"DataShorterThanAHeader", Bytes{1, 0, 0}, {0}},
        ChainCase{"UnknownTypesStillGiveRecords",
                  Chain({WordsBlob(9, 1), WordsBlob(0xFFFFFFFF, 2), WordsBlob(5, 3)}), {0, 24, 48}},
        ChainCase{"BogusSizeFieldIgnored", [] {
                    Bytes data = Chain({ConnectivityBlob(1, 2), ConnectivityBlob(0, 0)});
                    tarnwick::test::PutWord(&data, NLA_HEADER_SIZE_OFFSET, 0xFFFFFFFF);
                    return data;
                  }(), {0, 20}},
        // A chain that leads back to a blob already taken ends there.
        ChainCase{"CycleBackToEarlierBlob",
                  Layout(60, {{0, Blob20(20)}, {20, Blob20(40)}, {40, Blob20(20)}}), {0, 20, 40}},
        ChainCase{"BlobPointingAtItself", Layout(40, {{0, Blob20(20)}, {20, Blob20(20)}}), {0, 20}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(BuildNetworkInfo, ResultWithoutBlobDataGivesNoRecordsButItsTexts) {
  static const WCHAR kName[] = u"192.168.1.0/24";
  static const WCHAR kComment[] = u"eth0";
  static const WCHAR kContext[] = u"ctx";
  static const WCHAR kQuery[] = u"q";
  Bytes bytes = ConnectivityBlob(1, 2);

  struct Case {
    const char* name;
    bool hasBlob;
    BYTE* data;
    ULONG size;
  } cases[] = {
      {"no BLOB", false, nullptr, 0},
      {"null data", true, nullptr, 20},
      {"empty data", true, bytes.data(), 0},
  };
  for (const Case& c : cases) {
    BLOB blob{c.size, c.data};
    WSAQUERYSETW querySet{};
    querySet.dwSize = sizeof querySet;
    querySet.lpszServiceInstanceName = const_cast<LPWSTR>(kName);
    querySet.lpszComment = const_cast<LPWSTR>(kComment);
    querySet.lpszContext = const_cast<LPWSTR>(kContext);
    querySet.lpszQueryString = const_cast<LPWSTR>(kQuery);
    querySet.lpBlob = c.hasBlob ? &blob : nullptr;

    NetworkInfo entry;
    BuildNetworkInfo(&querySet, &entry);
    EXPECT_TRUE(entry.blobs.empty()) << c.name;
    // The references themselves, not copies.
    EXPECT_EQ(entry.pwszName, kName) << c.name;
    EXPECT_EQ(entry.pwszComment, kComment) << c.name;
    EXPECT_EQ(entry.pwszContext, kContext) << c.name;
    EXPECT_EQ(entry.pwszQueryString, kQuery) << c.name;
  }
}

TEST(BuildNetworkInfo, AbsentTextsStayNull) {
  Result result(ConnectivityBlob(1, 2));
  NetworkInfo entry;
  BuildNetworkInfo(&result.querySet, &entry);
  EXPECT_EQ(entry.blobs.size(), 1u);
  EXPECT_EQ(entry.pwszName, nullptr);
  EXPECT_EQ(entry.pwszComment, nullptr);
  EXPECT_EQ(entry.pwszContext, nullptr);
  EXPECT_EQ(entry.pwszQueryString, nullptr);
}

TEST(HeaderTypeName, StoresTheNameOfTypesZeroToFourAndLeavesOthers) {
  const struct {
    DWORD type;
    const char* name;
  } cases[] = {{0, "Raw Data"}, {1, "Interface"}, {2, "802-1x location"}, {3, "Connectivity"},
               {4, "ICS"},      {5, nullptr},     {9, nullptr},           {0xFFFFFFFF, nullptr}};
  for (const auto& c : cases) {
    NlaBlobInfo record = tarnwick::test::Record(WordsBlob(c.type, 0));
    const char* first = HeaderTypeName(&record);
    EXPECT_EQ(first == nullptr ? std::string("(null)") : first,
              c.name == nullptr ? std::string("(null)") : c.name)
        << "type " << c.type;
    EXPECT_EQ(record.pszHeaderTypeName, first);
    EXPECT_EQ(HeaderTypeName(&record), first) << "second call, type " << c.type;
  }

  // An unknown type leaves a name already in the slot as it is.
  NlaBlobInfo record = tarnwick::test::Record(WordsBlob(9, 0));
  record.pszHeaderTypeName = "kept";
  EXPECT_STREQ(HeaderTypeName(&record), "kept");
}

TEST(NetworkInfo, MovingAnEntryKeepsItsTextsAndRecords) {
  // The texts point into the entry's own result buffer.
  auto buffer = std::make_unique<BYTE[]>(64);
  auto* name = reinterpret_cast<WCHAR*>(buffer.get());
  std::u16string_view text = u"net";
  std::copy(text.begin(), text.end(), name);
  name[text.size()] = 0;

  Result result(ConnectivityBlob(1, 2));
  result.querySet.lpszServiceInstanceName = name;
  NetworkInfo entry;
  BuildNetworkInfo(&result.querySet, &entry);
  entry.pResultBuffer = std::move(buffer);
  const NlaBlobInfo* record = entry.blobs[0].get();

  NetworkList list;
  list.push_back(std::move(entry));
  for (int i = 0; i < 100; ++i) list.emplace_back();  // reallocates the list
  EXPECT_EQ(std::u16string_view(list[0].pwszName), u"net");
  EXPECT_EQ(list[0].blobs[0].get(), record);
}

}  // namespace
