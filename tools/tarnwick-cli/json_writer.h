// SPDX-License-Identifier: MIT
// JSON written as it is produced, with no document in memory: the same bytes
// as nlohmann's dump of the same values (compact, or indented by two).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tarnwick-cli/listing_json.h"

namespace tarnwick::cli {

class JsonWriter {
 public:
  JsonWriter(std::ostream& out, bool pretty);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter();  // writes what is buffered

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member; its value follows.
  void Key(std::string_view name);

  // Invalid UTF-8 becomes U+FFFD, as nlohmann's replacing dump does.
  void String(std::string_view utf8);
  // A string written in parts, each of them whole UTF-8 sequences.
  void BeginString();
  void StringPart(std::string_view utf8);
  void EndString();
  void Number(std::uint64_t value);
  void Bool(bool value);
  void Null();
  // A value made elsewhere, dumped in place (compact documents only).
  void Value(const Json& value);

  // Hands what is buffered to the stream.
  void Flush();

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void Indent(std::size_t depth);
  void Escaped(std::string_view utf8);
  void MaybeFlush();

  std::ostream& out_;
  bool pretty_;
  std::string buffer_;
  // Per open container: how many elements it has so far.
  std::vector<std::size_t> counts_;
  bool afterKey_ = false;
};

}  // namespace tarnwick::cli
