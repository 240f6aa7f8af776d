// SPDX-License-Identifier: MIT
// The network report: lines, row cells and display text of blob records.
#include "app/report/network_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/test_hooks.h"
#include "tests/nla/nla_blob_builder.h"

namespace {

namespace test = tarnwick::test;
using test::Bytes;
using Lines = std::vector<std::string>;

// Ends every line, the last included, the way AppendBlobReport does, so reports can be joined with
// no separator between them.
std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + " \r\n";
  return text;
}

// One blob and what is made of it: the report lines, the internet status text and the type cell.
// The cell shows the same number as the row's "Type =" line.
struct ReportCase {
  const char* name;
  Bytes blob;
  // In report order. Internet Connection, ICS State, Speed and Type appear in every row, with 0
  // where the blob type has no such number; the other lines are absent when they do not apply,
  // such as the header line of an unknown type.
  Lines lines;  // without the " \r\n" that ends each
  // True only when the second data word is 2, whatever the blob type; the Internet Connection line
  // follows the same rule.
  bool internet;
  std::u16string typeCell;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class BlobReport : public testing::TestWithParam<ReportCase> {};

TEST_P(BlobReport, GivesItsLinesAndRowCells) {
  const ReportCase& c = GetParam();
  // Not const, because rendering stores name pointers in the record's slots. The zero padding
  // matters for short blobs: words they do not reach read as 0.
  NlaBlobInfo record = test::Record(c.blob);

  EXPECT_EQ(std::u16string(InternetStatusText(&record)),
            c.internet ? u"Internet is available" : u"Internet is not available");
  EXPECT_EQ(TypeCellText(&record), c.typeCell);
  // BlobTypeNumber has to agree with the cell's text. Narrowing the cell unit by unit is enough,
  // as it holds only digits and a minus sign.
  EXPECT_EQ(std::to_string(BlobTypeNumber(&record)),
            std::string(c.typeCell.begin(), c.typeCell.end()));

  // Text already in the report has to survive the call, which lets one report collect several
  // records.
  ReportText report = "before \r\n";
  AppendBlobReport(&record, &report);
  EXPECT_EQ(report, "before \r\n" + Joined(c.lines));

  // Rendering again gives the same lines and keeps the slots.
  const char* connectivitySlot = record.pszConnectivityTypeName;
  // EXPECT_EQ on char pointers compares addresses, so the checks after the second rendering ask
  // for the same pointer and not just an equal name.
  const char* headerSlot = record.pszHeaderTypeName;
  ReportText again;
  AppendBlobReport(&record, &again);
  EXPECT_EQ(again, Joined(c.lines));
  EXPECT_EQ(record.pszConnectivityTypeName, connectivitySlot);
  EXPECT_EQ(record.pszHeaderTypeName, headerSlot);
}

// A record holds 1048 bytes and its header takes 12, which leaves 1036 for the data. An interface
// blob spends two words of that on type and speed, leaving 1028 for the name. Texts of these
// lengths have no room for a terminator, so the reader has to stop at the record's end.
const std::string k1036(1036, 'r');         // the whole data part of a record
const std::string k1028(1028, 'n');         // the whole adapter-name field
const std::u16string kHan(300, u'\u4E2D');  // cut at 256 units, 768 bytes in UTF-8

// The data words are read by position and as signed numbers, so 0xFFFFFFFF shows as -1. The first
// word names the connectivity: 0 AD hoc, 1 Managed, 2 Unmanaged, 3 Unknown, and other values give
// no line. In the Ics row the words are speed 1, type 2 and state 3, so the speed also yields
// Managed Network and the type also yields Internet Connection = true. In RawData the bytes of
// "hell" form 0x6C6C6568, which names nothing.
INSTANTIATE_TEST_SUITE_P(
    Records, BlobReport,
    testing::Values(
        ReportCase{"ConnectivityManagedWithInternet",
                   test::ConnectivityBlob(1, 2),
                   {"Connectivity Type = Managed Network", "Internet Connection = true",
                    "ICS State = 0", "NLA Header Type = Connectivity", "Speed = 0", "Type = 0"},
                   true,
                   u"0"},
        ReportCase{"ConnectivityAdHocNoInternet",
                   test::ConnectivityBlob(0, 1),
                   {"Connectivity Type = AD hoc network", "Internet Connection = false",
                    "ICS State = 0", "NLA Header Type = Connectivity", "Speed = 0", "Type = 0"},
                   false,
                   u"0"},
        ReportCase{"ConnectivityUnmanagedUnknownInternet",
                   test::ConnectivityBlob(2, 0),
                   {"Connectivity Type = Unmanaged Network", "Internet Connection = false",
                    "ICS State = 0", "NLA Header Type = Connectivity", "Speed = 0", "Type = 0"},
                   false,
                   u"0"},
        ReportCase{"ConnectivityOutOfRange",
                   test::ConnectivityBlob(4, 3),
                   {"Internet Connection = false", "ICS State = 0",
                    "NLA Header Type = Connectivity", "Speed = 0", "Type = 0"},
                   false,
                   u"0"},
        ReportCase{"InterfaceEthernet",
                   test::InterfaceBlob(6, 1000000, "eth0"),
                   {"Internet Connection = false", "ICS State = 0", "Interface Adapter Name = eth0",
                    "NLA Header Type = Interface", "Speed = 1000000", "Type = 6"},
                   false,
                   u"6"},
        // The Connectivity Type and Internet Connection lines read the words
        // by position, whatever the blob type.
        ReportCase{"InterfaceTypeOneSpeedTwo",
                   test::InterfaceBlob(1, 2, "ppp0"),
                   {"Connectivity Type = Managed Network", "Internet Connection = true",
                    "ICS State = 0", "Interface Adapter Name = ppp0", "NLA Header Type = Interface",
                    "Speed = 2", "Type = 1"},
                   true,
                   u"1"},
        ReportCase{
            "InterfaceTypeThreeUnknown",
            test::InterfaceBlob(3, 0, ""),
            {"Connectivity Type = Unknown Network", "Internet Connection = false", "ICS State = 0",
             "Interface Adapter Name = ", "NLA Header Type = Interface", "Speed = 0", "Type = 3"},
            false,
            u"3"},
        ReportCase{"NegativeWords",
                   test::InterfaceBlob(0xFFFFFFFF, 0x80000000, "x"),
                   {"Internet Connection = false", "ICS State = 0", "Interface Adapter Name = x",
                    "NLA Header Type = Interface", "Speed = -2147483648", "Type = -1"},
                   false,
                   u"-1"},
        ReportCase{"Ics",
                   test::IcsBlob(1, 2, 3, u"HOST", u"eth1"),
                   {"Connectivity Type = Managed Network", "Internet Connection = true",
                    "ICS Adapter Name = eth1", "ICS State = 3", "Machine Name = HOST",
                    "NLA Header Type = ICS", "Speed = 1", "Type = 2"},
                   true,
                   u"2"},
        ReportCase{"IcsEmptyNamesAndLargeSpeed",
                   test::IcsBlob(100, 0xFFFFFFFE, 0xFFFFFFFF, u"", u""),
                   {"Internet Connection = false", "ICS Adapter Name = ", "ICS State = -1",
                    "Machine Name = ", "NLA Header Type = ICS", "Speed = 100", "Type = -2"},
                   false,
                   u"-2"},
        // Non-ASCII names in the ANSI code page (UTF-8); an unpaired
        // surrogate becomes U+FFFD.
        ReportCase{"IcsNonAsciiAndUnpairedSurrogate",
                   test::IcsBlob(10, 0, 1, u"B\u00FCro-\U0001F600", u"a\xD800z"),
                   {"Internet Connection = false", "ICS Adapter Name = a\xEF\xBF\xBDz",
                    "ICS State = 1", "Machine Name = B\xC3\xBCro-\xF0\x9F\x98\x80",
                    "NLA Header Type = ICS", "Speed = 10", "Type = 0"},
                   false,
                   u"0"},
        // Names that fill their 256 units end there, not in the next field.
        ReportCase{"IcsFullLengthNamesOver520Bytes",
                   test::IcsBlob(7, 6, 0, kHan, std::u16string(256, u'a')),
                   {"Internet Connection = false", "ICS Adapter Name = " + std::string(256, 'a'),
                    "ICS State = 0",
                    "Machine Name = " +
                        [] {
                          // E4 B8 AD is U+4E2D in UTF-8. Of kHan's 300 units the builder keeps
                          // 256, so the value is 768 bytes; with "Machine Name = " and the line
                          // end that makes 786 bytes, well past the line buffer.
                          std::string s;
                          for (int i = 0; i < 256; ++i) s += "\xE4\xB8\xAD";
                          return s;
                        }(),
                    "NLA Header Type = ICS", "Speed = 7", "Type = 6"},
                   false,
                   u"6"},
        ReportCase{"RawData",
                   test::TextBlob(0, "hello"),
                   {"Internet Connection = false", "ICS State = 0", "NLA Header Type = Raw Data",
                    "Raw Data = hello", "Speed = 0", "Type = 0"},
                   false,
                   u"0"},
        // An empty text and three zero bytes make a first word of 0.
        ReportCase{
            "RawDataEmpty",
            test::TextBlob(0, ""),
            {"Connectivity Type = AD hoc network", "Internet Connection = false", "ICS State = 0",
             "NLA Header Type = Raw Data", "Raw Data = ", "Speed = 0", "Type = 0"},
            false,
            u"0"},
        ReportCase{"RawDataWhoseFirstWordIsTwo",
                   test::TextBlob(0, "\x02"),
                   {"Connectivity Type = Unmanaged Network", "Internet Connection = false",
                    "ICS State = 0", "NLA Header Type = Raw Data", "Raw Data = \x02", "Speed = 0",
                    "Type = 0"},
                   false,
                   u"0"},
        ReportCase{
            "Location",
            test::TextBlob(2, "building 4 \xC3\xA9"),
            {"Internet Connection = false", "ICS State = 0", "NLA Header Type = 802-1x location",
             "Raw Data = building 4 \xC3\xA9", "Speed = 0", "Type = 0"},
            false,
            u"0"},
        // Texts without a terminator end at the end of the record, however
        // long the line gets.
        // "Raw Data = " and " \r\n" take 14 bytes: 505 bytes of text
        // make a line of 519 bytes, the most the line buffer holds with its
        // terminator; 506 make one of exactly 520, which must not lose its
        // last byte.
        ReportCase{"RawDataLineOf519Bytes",
                   test::TextBlob(0, std::string(505, 'x')),
                   {"Internet Connection = false", "ICS State = 0", "NLA Header Type = Raw Data",
                    "Raw Data = " + std::string(505, 'x'), "Speed = 0", "Type = 0"},
                   false,
                   u"0"},
        ReportCase{"RawDataLineOf520Bytes",
                   test::TextBlob(0, std::string(506, 'x')),
                   {"Internet Connection = false", "ICS State = 0", "NLA Header Type = Raw Data",
                    "Raw Data = " + std::string(506, 'x'), "Speed = 0", "Type = 0"},
                   false,
                   u"0"},
        ReportCase{"RawDataToTheEndOfTheRecord",
                   test::TextBlob(0, k1036, false),
                   {"Internet Connection = false", "ICS State = 0", "NLA Header Type = Raw Data",
                    "Raw Data = " + k1036, "Speed = 0", "Type = 0"},
                   false,
                   u"0"},
        ReportCase{
            "AdapterNameToTheEndOfTheRecord",
            test::InterfaceBlob(71, 54000, k1028, false),
            {"Internet Connection = false", "ICS State = 0", "Interface Adapter Name = " + k1028,
             "NLA Header Type = Interface", "Speed = 54000", "Type = 71"},
            false,
            u"71"},
        ReportCase{"UnknownTypeWithConnectivityWord",
                   test::WordsBlob(9, 2, 2, 5),
                   {"Connectivity Type = Unmanaged Network", "Internet Connection = true",
                    "ICS State = 0", "Speed = 0", "Type = 0"},
                   true,
                   u"0"},
        ReportCase{"UnknownTypeOnlyTheFourLines",
                   test::WordsBlob(0xFFFFFFFF, 7, 1, 5),
                   {"Internet Connection = false", "ICS State = 0", "Speed = 0", "Type = 0"},
                   false,
                   u"0"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Rendering fills the slots with the names it finds. The first word of the ICS blob is its speed,
// 1, yet it fills the connectivity slot; blob type 9 and word 7 match no name and leave both slots
// null.
TEST(BlobReportSlots, HoldTheNamesOfTheirValuesOrStayNull) {
  NlaBlobInfo ics = test::Record(test::IcsBlob(1, 0, 0, u"", u""));
  ReportText report;
  AppendBlobReport(&ics, &report);
  EXPECT_STREQ(ics.pszConnectivityTypeName, "Managed Network");
  EXPECT_STREQ(ics.pszHeaderTypeName, "ICS");

  NlaBlobInfo unknown = test::Record(test::WordsBlob(9, 7));
  AppendBlobReport(&unknown, &report);
  EXPECT_EQ(unknown.pszConnectivityTypeName, nullptr);
  EXPECT_EQ(unknown.pszHeaderTypeName, nullptr);

  // An out-of-range word leaves a name already in the slot.
  unknown.pszConnectivityTypeName = "kept";
  // The call returns what the slot holds even when the word matches nothing. A record reused for
  // other data therefore needs its slots cleared first, or a word such as 7 would be reported
  // under an earlier name.
  EXPECT_STREQ(ConnectivityTypeName(&unknown), "kept");
}

// A name that cannot be converted gives an empty value; the other line is whole.
TEST(BlobReportIcsNames, UnconvertibleNameGivesAnEmptyValue) {
  NlaBlobInfo record = test::Record(test::IcsBlob(9, 0, 0, u"HOST", u"eth1"));
  // The failure is spent on the first conversion. The adapter name's line comes before the machine
  // name's, so the adapter value comes out empty and HOST is converted as usual; converting in
  // another order would swap the two.
  tarnwick::kernel::FailNextCalls("WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION);
  ReportText report;
  AppendBlobReport(&record, &report);
  // Cleared by hand because this test has no fixture with a TearDown; a leftover failure would
  // reach later tests that convert names.
  tarnwick::kernel::ClearInjectedFailures();
  EXPECT_EQ(report,
            Joined({"Internet Connection = false", "ICS Adapter Name = ", "ICS State = 0",
                    "Machine Name = HOST", "NLA Header Type = ICS", "Speed = 9", "Type = 0"}));
}

TEST(ReportToDisplayText, ConvertsTheWholeReportToUtf16) {
  // The report holds UTF-8 bytes. U+1F600 must become a surrogate pair, and the byte FF, which
  // cannot occur in UTF-8, becomes U+FFFD without losing the "!" after it.
  const struct {
    ReportText report;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"Raw Data = x \r\nSpeed = 0 \r\n", u"Raw Data = x \r\nSpeed = 0 \r\n"},
      {"Machine Name = B\xC3\xBCro \r\n", u"Machine Name = B\u00FCro \r\n"},
      {"Raw Data = \xF0\x9F\x98\x80 \r\n", u"Raw Data = \U0001F600 \r\n"},
      {"Raw Data = \xFF! \r\n", u"Raw Data = \uFFFD! \r\n"},  // not UTF-8
  };
  for (const auto& c : cases) {
    std::unique_ptr<WCHAR[]> text = ReportToDisplayText(c.report);
    // The empty report also has to give a buffer, holding just the terminator. ASSERT ends the
    // test on null because the next line reads the buffer up to its terminating zero.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text.get()), c.text) << c.report;
  }

  const ReportText longReport(100000, 'x');
  // Nothing may be cut at this length. The temporary unique_ptr lives to the end of the full
  // expression, so get() stays valid while the string is copied from it; the raw pointer must not
  // be kept beyond that.
  EXPECT_EQ(std::u16string(ReportToDisplayText(longReport).get()),
            std::u16string(longReport.begin(), longReport.end()));
}

}  // namespace
