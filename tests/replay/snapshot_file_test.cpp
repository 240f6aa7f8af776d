// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/replay/snapshot_file.h"

namespace {

using tarnwick::sockets::NetworkResult;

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

TEST(SnapshotFile, MalformedInputIsRefusedWithAReason) {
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
  };
  for (const auto& c : cases) {
    std::vector<NetworkResult> parsed;
    std::string error;
    EXPECT_FALSE(tarnwick::replay::ParseSnapshot(c.text, &parsed, &error)) << c.text.substr(0, 80);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(SnapshotFile, LoadNamesTheFile) {
  std::vector<NetworkResult> parsed;
  std::string error;
  EXPECT_FALSE(tarnwick::replay::LoadSnapshotFile("/nonexistent/snap.json", &parsed, &error));
  EXPECT_EQ(error.rfind("/nonexistent/snap.json: ", 0), 0u) << error;
}

}  // namespace
