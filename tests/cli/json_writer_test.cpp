// SPDX-License-Identifier: MIT
// The streaming JSON writer gives the bytes nlohmann's dump gives for the
// same document, compact and indented, whatever the texts hold.
#include "tools/tarnwick-cli/json_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace cli = tarnwick::cli;
using cli::Json;

// Writes `value` through the writer, element by element.
void Write(const Json& value, cli::JsonWriter& json) {
  switch (value.type()) {
    case Json::value_t::object:
      json.BeginObject();
      // dump() walks members in this same order, so the bytes can be compared directly.
      for (const auto& [key, member] : value.items()) {
        json.Key(key);
        Write(member, json);
      }
      json.EndObject();
      break;
    case Json::value_t::array:
      json.BeginArray();
      for (const Json& element : value) Write(element, json);
      json.EndArray();
      break;
    case Json::value_t::string:
      json.String(value.get_ref<const std::string&>());
      break;
    case Json::value_t::boolean:
      json.Bool(value.get<bool>());
      break;
    case Json::value_t::null:
      json.Null();
      break;
    // All number kinds land here and are read as unsigned 64-bit, so test documents must not hold
    // negative or fractional numbers.
    default:
      json.Number(value.get<std::uint64_t>());
      break;
  }
}

TEST(JsonWriter, WritesWhatTheDumpOfTheSameDocumentWouldBeByteForByte) {
  const std::string texts[] = {
      "", "plain", "quote \" backslash \\ slash /", "\b\f\n\r\t\x01\x1f\x7f",
      "\xE7\xBD\x91 \xF0\x9F\x98\x80 \xC2\x9F",     // valid multi-byte
      "\xff", "a\xC3(b", "\xE2\x82", "\xED\xA0\x80 surrogate", "\xC0\xAF overlong",
      "\xF4\x90\x80\x80 past U+10FFFF", "tail \xE7\xBD",  // invalid, each its own way
  };
  Json strings = Json::array();
  Json keyed = Json::object();
  for (const std::string& text : texts) {
    strings.push_back(text);
    // Each text serves as key and as value, so escaping is checked in both positions.
    keyed[text] = text;
  }
  const Json documents[] = {
      Json::object(),
      Json::array(),
      {{"version", 1}, {"empty", Json::array()}, {"none", Json::object()}, {"null", nullptr}},
      {{"numbers", {0u, 1u, 4294967295u, 18446744073709551615u}}, {"flags", {true, false}}},
      {{"nested", {{{"a", Json::array({Json::object(), Json::array({1u})})}}, Json::object()}}},
      {{"strings", strings}},
      keyed,
  };
  for (const Json& document : documents) {
    for (const bool pretty : {false, true}) {
      std::ostringstream out;
      {
        // The writer is destroyed before out is read, so the comparison includes whatever it
        // writes up to and in its destructor.
        cli::JsonWriter json(out, pretty);
        Write(document, json);
      }
      // Indent -1 means compact. With the replace handler, invalid UTF-8 becomes U+FFFD instead of
      // making dump() throw; valid multi-byte text stays raw because ensure_ascii is false. The
      // failure message sets it to true, so odd bytes show as escapes.
      EXPECT_EQ(out.str(), document.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace))
          << document.dump(-1, ' ', true, Json::error_handler_t::replace);
    }
  }
}

// A string written in parts is the string written whole.
TEST(JsonWriter, AStringInPartsIsTheWholeString) {
  const std::string longer(70000, 'x');  // past the writer's buffer
  std::ostringstream out;
  {
    cli::JsonWriter json(out, false);
    json.BeginArray();
    json.BeginString();
    // The parts cover escapes at the end of a part, an empty part that must add nothing, and one
    // long run.
    for (std::string_view part : {std::string_view("line \r\n"), std::string_view(),
                                  std::string_view("\xE7\xBD\x91\t"), std::string_view(longer)}) {
      json.StringPart(part);
    }
    json.EndString();
    // A whole value straight after the pieced string shows that the separating comma still comes
    // out right.
    json.Value(Json{{"k", "v\x01"}});
    json.EndArray();
  }
  const Json expected = {"line \r\n\xE7\xBD\x91\t" + longer, {{"k", "v\x01"}}};
  // Plain dump() is compact and throws on invalid UTF-8, which works here because the joined text
  // is valid.
  EXPECT_EQ(out.str(), expected.dump());
}

}  // namespace
