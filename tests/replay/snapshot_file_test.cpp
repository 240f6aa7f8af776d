// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/replay/snapshot_file.h"

namespace {

using tarnwick::sockets::NetworkResult;

// Round trip with null, empty and filled fields. The second result pairs a null name with an empty
// context and a zero-length blob, so a reader or writer that merged null with empty would fail the
// final comparison.
TEST(SnapshotFile, FormatThenParseGivesTheSameResults) {
  std::vector<NetworkResult> results = {
      {u"10.0.0.0/24", u"eth0,eth1", std::nullopt, std::nullopt,
       std::vector<std::uint8_t>{0x00, 0xff, 0x10, 0xab},
       {{false, {10, 0, 0, 0}, 24}, {true, {0x20, 0x01, 0x0d, 0xb8}, 64}}},
      {std::nullopt, u"K\u00f6ln", u"", u"q", std::vector<std::uint8_t>{}, {}},
      {u"x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
  std::string text;
  ASSERT_TRUE(tarnwick::replay::FormatSnapshot(results, &text));
  EXPECT_NE(text.find("\"blob\": \"00ff10ab\""), std::string::npos);
  EXPECT_NE(text.find("\"2001:db8::/64\""), std::string::npos);
  // Only results with prefixes carry the key: older files, without it, load.
  EXPECT_EQ(text.find("\"prefixes\""), text.rfind("\"prefixes\""));
  std::vector<NetworkResult> parsed;
  std::string error;
  ASSERT_TRUE(tarnwick::replay::ParseSnapshot(text, &parsed, &error)) << error;
  EXPECT_EQ(parsed, results);
}

// The file is what the JSON library's indented dump of the same document
// gives, byte for byte, though no document is built.
TEST(SnapshotFile, FormatWritesTheLibrarysIndentedDump) {
  using nlohmann::json;
  const std::vector<NetworkResult> none{};
  const std::vector<NetworkResult> some = {
      {u"say \"hi\"\\ \u001b\t\u00e9\u7f51", u"", std::nullopt, u"q\r\n", std::nullopt, {}},
      {std::nullopt, std::nullopt, u"c", std::nullopt, std::vector<std::uint8_t>{0xab, 0x01},
       {{false, {10, 1}, 16}, {true, {0x20, 0x01, 0x0d, 0xb8}, 64}}},
  };
  for (const std::vector<NetworkResult>* results : {&none, &some}) {
    // Has to be made an array here: a default json is null, and with `none` nothing is pushed to
    // turn it into one, so the dump would show null instead of [].
    json list = json::array();
    for (const NetworkResult& result : *results) {
      auto text = [](const std::optional<std::u16string>& value) {
        std::string utf8;
        if (!value) return json(nullptr);
        // Encodes each UTF-16 unit by itself, so the texts above must stay free of surrogate
        // pairs. U+00E9 becomes C3 A9 and U+7F51 becomes E7 BD 91.
        for (char16_t unit : *value) {
          if (unit < 0x80) utf8 += static_cast<char>(unit);
          else if (unit < 0x800) utf8 += {static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 0x3F))};
          else utf8 += {static_cast<char>(0xE0 | unit >> 12), static_cast<char>(0x80 | (unit >> 6 & 0x3F)), static_cast<char>(0x80 | (unit & 0x3F))};
        }
        return json(utf8);
      };
      static const char digits[] = "0123456789abcdef";
      std::string hex;
      for (std::uint8_t b : result.blob.value_or(std::vector<std::uint8_t>{})) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
      }
      // The order here is not the order in the file: nlohmann::json sorts object keys, so the dump
      // runs blob, comment, context, name, prefixes, queryString, and at the top level format,
      // results, version. FormatSnapshot has to write its members in that same order to match byte
      // for byte.
      json item = {{"name", text(result.name)}, {"comment", text(result.comment)},
                   {"context", text(result.context)}, {"queryString", text(result.queryString)},
                   {"blob", result.blob ? json(hex) : json(nullptr)}};
      // Fixed texts for the one result that has prefixes. They are not computed from
      // result.prefixes, so another result with different prefixes needs its own.
      if (!result.prefixes.empty()) item["prefixes"] = {"10.1.0.0/16", "2001:db8::/64"};
      list.push_back(item);
    }
    const json document = {{"format", "tarnwick-snapshot"}, {"version", 1}, {"results", list}};
    std::string written;
    ASSERT_TRUE(tarnwick::replay::FormatSnapshot(*results, &written));
    // dump ends without a line break, while the file has one.
    EXPECT_EQ(written, document.dump(2) + "\n");
  }
}

TEST(SnapshotFile, MalformedInputIsRefusedWithAReason) {
  // Left open: a row supplies the results value and the closing brace, or leaves them off to make
  // a truncated document.
  const std::string head = R"({"format": "tarnwick-snapshot", "version": 1, "results": )";
  const std::string good = R"({"name": null, "comment": null, "context": null, "queryString": null, "blob": null})";
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "not valid JSON"},
      {head + "[" + good, "not valid JSON"},  // truncated
      {"[1, 2]", "top level"},
      {R"({"format": "other", "version": 1, "results": []})", "format"},
      {R"({"format": "tarnwick-snapshot", "version": 2, "results": []})", "version"},
      {R"({"format": "tarnwick-snapshot", "version": 1})", "results"},
      {head + "[7]}", "results[0] is not an object"},
      {head + R"([{"comment": null, "context": null, "queryString": null, "blob": null}]})", "results[0] has no \"name\""},
      {head + R"([{"name": 5, "comment": null, "context": null, "queryString": null, "blob": null}]})", "results[0].name"},
      {head + "[" + good + R"(, {"name": null, "comment": null, "context": null, "queryString": null, "blob": "abc"}]})", "results[1].blob has an odd number"},
      {head + R"([{"name": null, "comment": null, "context": null, "queryString": null, "blob": "zz"}]})", "not a hex digit"},
      {head + R"([{"name": null, "comment": null, "context": null, "queryString": null, "blob": [1]}]})", "results[0].blob"},
      {head + R"([{"name": null, "comment": null, "context": null, "queryString": null, "blob": null, "prefixes": "10.0.0.0/8"}]})", "results[0].prefixes is not an array"},
      {head + R"([{"name": null, "comment": null, "context": null, "queryString": null, "blob": null, "prefixes": ["10.0.0.0/8", "10.0.0.1/8"]}]})", "results[0].prefixes[1] is not a prefix"},
      {head + R"([{"name": null, "comment": null, "context": null, "queryString": null, "blob": null, "prefixes": ["10.0.0.0/33"]}]})", "prefixes[0]"},
      {head + R"([{"name": null, "comment": null, "context": null, "queryString": null, "blob": null, "prefixes": ["2001:db8::"]}]})", "prefixes[0]"},
      {std::string(100000, '[') + std::string(100000, ']'), "nesting"},
      {head + R"([{"name": "\xff", "comment": null, "context": null, "queryString": null, "blob": null}]})", "not valid JSON"},
      // The document is read as a whole before it is judged, keys in any
      // order, the last of duplicates counting.
      {R"({"results": [7], "format": "tarnwick-snapshot", "version": 1,)", "not valid JSON"},
      {R"({"results": [7], "version": 1, "format": "tarnwick-snapshot"})", "results[0] is not an object"},
      {R"({"results": [], "version": 1.0, "format": "tarnwick-snapshot"})", "version"},
      {R"({"format": "tarnwick-snapshot", "version": 1, "format": "x", "results": []})", "format"},
      {head + "[], \"results\": 3}", "results"},
      {head + "[" + good + R"(, {"name": {"nested": [null]}, "comment": null, "context": null, "queryString": null, "blob": null}]})", "results[1].name is neither"},
  };
  for (const auto& c : cases) {
    std::vector<NetworkResult> parsed;
    std::string error;
    // A row can be 200000 brackets long, so a failure prints just the first 80 characters.
    EXPECT_FALSE(tarnwick::replay::ParseSnapshot(c.text, &parsed, &error)) << c.text.substr(0, 80);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Members the reader does not know, at any depth, change nothing; of
// duplicate keys the last counts.
TEST(SnapshotFile, UnknownMembersAreSkippedAndTheLastOfDuplicatesCounts) {
  // The format and results inside extra belong to that member and are ignored. The first results,
  // [7], would be refused by itself but is replaced by the later one. In its item "b" replaces
  // "a", and null replaces the context array, which would be the wrong type for a text.
  const std::string text =
      R"({"extra": {"results": [1], "format": "no"}, "format": "tarnwick-snapshot",
          "results": [7], "version": 1, "more": [[{"name": 1}]],
          "results": [{"name": "a", "comment": null, "context": [1, {"x": 2}], "other": {},
                       "queryString": null, "blob": "00", "name": "b", "context": null}]})";
  std::vector<NetworkResult> parsed;
  std::string error;
  ASSERT_TRUE(tarnwick::replay::ParseSnapshot(text, &parsed, &error)) << error;
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0], (NetworkResult{u"b", std::nullopt, std::nullopt, std::nullopt,
                                      std::vector<std::uint8_t>{0}, {}}));
}

TEST(SnapshotFile, LoadNamesTheFile) {
  std::vector<NetworkResult> parsed;
  std::string error;
  EXPECT_FALSE(tarnwick::replay::LoadSnapshotFile("/nonexistent/snap.json", &parsed, &error));
  // rfind from position 0 can match only at the start, so this is a prefix test: the path and a
  // colon come before the reason.
  EXPECT_EQ(error.rfind("/nonexistent/snap.json: ", 0), 0u) << error;
}

}  // namespace
