// SPDX-License-Identifier: MIT
// tarnwick-cli list as text: no control character from a provider reaches
// the terminal, and the columns line up in terminal cells.
#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <cwchar>

#include "tests/cli/cli_test_support.h"
#include "tests/nla/nla_blob_builder.h"

namespace {

namespace test = tarnwick::test;
namespace cli = tarnwick::cli;
using nlohmann::json;

// The cells of a UTF-8 text as the C library counts them in a UTF-8 locale.
std::size_t Cells(const std::string& utf8) {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  const locale_t previous = uselocale(locale);
  std::mbstate_t state{};
  const char* source = utf8.c_str();
  std::wstring wide(utf8.size() + 1, L'\0');
  const std::size_t units = mbsrtowcs(wide.data(), &source, wide.size(), &state);
  const int cells = units == static_cast<std::size_t>(-1) ? -1 : wcswidth(wide.c_str(), units);
  uselocale(previous);
  EXPECT_GE(cells, 0) << utf8;
  return static_cast<std::size_t>(cells);
}

// Raw control bytes, C0 (but LF), DEL and C1 (U+0080 to U+009F in UTF-8).
bool HasControl(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

json Network(const std::string& name, const test::Bytes& blob) {
  return {{"name", name},
          {"comment", nullptr},
          {"context", nullptr},
          {"queryString", nullptr},
          {"blob", test::Hex(blob)}};
}

TEST(TextOutput, ControlCharactersAreEscapedAndColumnsAlignInCells) {
  const test::Bytes managed = test::ConnectivityBlob(1, 2);
  std::u16string longIcs;
  for (int i = 0; i < 256; ++i) longIcs += u'\u7F51';  // a full name slot, unterminated
  const struct {
    std::string name;
    std::string shown;  // what the table shows of the name
    test::Bytes blob;
  } cases[] = {
      {"\xE7\xBD\x91\xE7\xBB\x9C 10.0.0.0/24", "\xE7\xBD\x91\xE7\xBB\x9C 10.0.0.0/24", managed},
      {"\x1B]0;owned\x07title", "\\e]0;owned\\x07title", managed},
      {"\x1B[2J\x1B[1;1Hforged", "\\e[2J\\e[1;1Hforged", managed},
      {"cr\rback\bspace", "cr\\x0dback\\x08space", managed},
      {"tab\tline\nfeed\x7F", "tab\\x09line\\x0afeed\\x7f", managed},
      {"c1 \xC2\x9B"
       "31m",
       "c1 \\u009b31m", managed},
      {"last c1 \xC2\x9F, first \xC2\x80", "last c1 \\u009f, first \\u0080", managed},
      // A backslash of its own is no escape: "\e[3" here is four characters.
      {"back\\slash \\e[3", "back\\\\slash \\\\e[3", managed},
      {"Unidentified network (abcdefghijklmno)", "Unidentified network (abcdefghijklmno)",
       test::Chain({test::InterfaceBlob(6, 100, "abcdefghijklmno"), managed})},
      {"\xEF\xBC\xA1\xEF\xBC\xA2 full width", "\xEF\xBC\xA1\xEF\xBC\xA2 full width",
       test::Chain({test::InterfaceBlob(6, 100, "\x1B[31mred\x07\r\nNLA Header Type = forged"),
                    test::IcsBlob(1, 71, 2, longIcs, u"sh\u001Bared\r\nMachine Name = forged"),
                    managed})},
      {"e\xCC\x81 combining", "e\xCC\x81 combining",
       test::Chain({test::TextBlob(0, "raw\x1B[8m"), managed})},
      // The provider's name of an interface whose name is not UTF-8: the
      // row shows the interface name's bytes, as the report does.
      {"Unidentified network (n\xEF\xBF\xBD)", "Unidentified network (n\\xff)",
       test::Chain({test::InterfaceBlob(6, 1, "n\xff"), managed})},
      // A lone 0x9B is CSI to a terminal in an 8-bit mode.
      {"bytes", "bytes", test::Chain({test::InterfaceBlob(6, 1, "\x9B" "2J\xFF"), managed})},
  };
  json results = json::array();
  for (const auto& c : cases) results.push_back(Network(c.name, c.blob));
  test::ScratchDirectory scratch;
  const std::string file = scratch.Write("hostile.json", test::SnapshotDocument(results).dump());

  const test::CommandRun run = test::RunInProcess(cli::RunListCommand, {"--replay", file});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < run.out.size();) {
    const std::size_t end = run.out.find('\n', start);
    lines.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& line : lines) EXPECT_FALSE(HasControl(line)) << line;

  // Header, rule, then a row per network, each cell starting where its
  // header does.
  ASSERT_GT(lines.size(), 2 + std::size(cases));
  const std::size_t statusAt = Cells(lines[0].substr(0, lines[0].find("Internet Status")));
  const std::size_t typeAt = Cells(lines[0].substr(0, lines[0].find("Type")));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = lines[2 + i];
    EXPECT_EQ(line.rfind(cases[i].shown + "  ", 0), 0u) << line;
    const std::size_t status = line.find("Internet is");
    ASSERT_NE(status, std::string::npos) << line;
    EXPECT_EQ(Cells(line.substr(0, status)), statusAt) << line;
    EXPECT_EQ(Cells(line.substr(0, line.rfind("  ") + 2)), typeAt) << line;
  }
  // The report's texts: escaped on their own lines, nothing forged.
  EXPECT_NE(run.out.find("Interface Adapter Name = \\e[31mred\\x07\\x0d\\x0aNLA Header Type = "
                         "forged \n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Interface Adapter Name = \\x9b2J\\xff \n"), std::string::npos);
  EXPECT_NE(run.out.find("ICS Adapter Name = sh\\eared\\x0d\\x0aMachine Name = forged \n"),
            std::string::npos);
  std::string longName;
  for (int i = 0; i < 256; ++i) longName += "\xE7\xBD\x91";
  EXPECT_NE(run.out.find("Machine Name = " + longName + " \n"), std::string::npos);

  // JSON keeps every text as it is, escaped the JSON way.
  const test::CommandRun asJson =
      test::RunInProcess(cli::RunListCommand, {"--json", "--replay", file});
  ASSERT_EQ(asJson.status, 0) << asJson.err;
  const json listing = json::parse(asJson.out);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(listing["networks"][i]["name"], cases[i].name);
  }
  EXPECT_NE(listing["report"].get<std::string>().find("\x1B[31mred\x07\r\n"), std::string::npos);
}

}  // namespace
