// SPDX-License-Identifier: MIT
// Snapshot files as text: parsing and formatting the JSON.
#include "platform/replay/snapshot_file.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>

#include "platform/kernel/kernel.h"
#include "platform/sockets/prefix_text.h"

namespace tarnwick::replay {
namespace {

using nlohmann::json;

// Turns JSON text into network results and back. On the way in, a depth scan comes first, then a
// reader takes the parser's events and keeps just what the checks need; once the document as a
// whole has passed, each item is converted, and the caller's list is replaced only when all of
// them are good. On the way out, the text is put together by hand in a fixed key order. Both
// public entry points turn std::bad_alloc into a false return. The key tables, the field indexes
// and the list of texts in ParseResult share one order and must change together.
constexpr const char* kFormat = "tarnwick-snapshot";
constexpr int kVersion = 1;
// The format itself opens four levels: the top object, "results", an item and its prefixes. The
// rest is room for unknown members, which the reader ignores.
constexpr int kMaxDepth = 16;
const char* const kTextKeys[] = {"name", "comment", "context", "queryString"};

// The parser's values are destroyed recursively; refuse deep nesting first.
bool NestingWithin(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // An escaped quote must not end the string, or brackets in the rest of it would count as
      // nesting.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // Stray closers can take the depth below zero; that is left to the parser, which rejects
      // such text.
      --depth;
    }
  }
  return true;
}

std::u16string FromUtf8(const std::string& text) {
  // The Win32 call treats a length of zero as an error, so an empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures. The length is passed explicitly, so the size includes no
  // terminator.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes digit pairs of either case: "a3" gives 10 << 4 | 3 = 163. Bytes are appended, so *bytes
// should arrive empty; on failure it may keep the pairs decoded so far. An empty string succeeds
// with no bytes.
bool ParseHex(const std::string& hex, std::vector<std::uint8_t>* bytes, std::string* why) {
  if (hex.size() % 2 != 0) {
    *why = "has an odd number of hex digits";
    return false;
  }
  bytes->reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]);
    // In range because the length was found to be even.
    int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      *why = "holds a character that is not a hex digit at position " + std::to_string(i);
      return false;
    }
    bytes->push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

// Writes the high half first and always two digits, so 10 becomes "0a" and ParseHex gets the same
// byte back.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// "10.0.0.0/24", "2001:db8::/64": an address with its host bits clear.
bool ParsePrefix(const std::string& text, sockets::AddressPrefix* prefix) {
  const std::size_t slash = text.find('/');
  // Allows one to three characters after the slash. That also caps the number read below at 999,
  // so it cannot overflow.
  if (slash == std::string::npos || slash + 1 >= text.size() || slash + 4 < text.size()) {
    return false;
  }
  const std::string address = text.substr(0, slash);
  prefix->ipv6 = address.find(':') != std::string::npos;
  // For IPv4, inet_pton writes just the first four bytes; the others must not keep old contents.
  prefix->address.fill(0);
  if (inet_pton(prefix->ipv6 ? AF_INET6 : AF_INET, address.c_str(), prefix->address.data()) != 1) {
    return false;
  }
  int length = 0;
  for (char c : text.substr(slash + 1)) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + (c - '0');
  }
  const int bits = prefix->ipv6 ? 128 : 32;
  if (length > bits) return false;
  prefix->length = static_cast<std::uint8_t>(length);
  for (int i = 0; i < bits / 8; ++i) {
    const int keep = std::clamp(length - 8 * i, 0, 8);
    if (prefix->address[i] & ~(0xff00u >> keep) & 0xff) return false;
  }
  return true;
}

std::string PrefixText(const sockets::AddressPrefix& prefix) {
  return sockets::PrefixString(prefix.ipv6, prefix.address.data(), prefix.length);
}

// What one member of a result held, as the reader met it.
struct Field {
  // kMissing is the state before any value arrives, which keeps an absent key apart from an
  // explicit null. The text is filled for kString alone.
  enum Kind { kMissing, kNull, kString, kArray, kOther } kind = kMissing;
  std::string text;
};

// A member of "results": an object with its fields (name, comment, context,
// queryString, blob, prefixes; the last of duplicate keys counts) and the
// items of its prefixes, or something else.
struct ResultFields {
  bool isObject = false;
  Field fields[6];
  std::vector<Field> prefixes;
};
// Positions in both kItemKeys and ResultFields::fields.
constexpr int kBlobField = 4;
constexpr int kPrefixesField = 5;
const char* const kItemKeys[] = {"name", "comment", "context", "queryString", "blob", "prefixes"};

// Reads the document as events, with no JSON tree: a tree's destructor
// allocates, which aborts the process when memory has run out. It keeps
// what the checks need, as a tree would have it, and the checks run once
// the whole text has proved to be JSON.
class SnapshotReader : public nlohmann::json_sax<json> {
 public:
  bool null() override { return Scalar(Field{Field::kNull, {}}); }
  bool boolean(bool) override { return Scalar(Field{Field::kOther, {}}); }
  bool number_integer(number_integer_t value) override { return Number(value == kVersion); }
  bool number_unsigned(number_unsigned_t value) override { return Number(value == kVersion); }
  // 1.0 arrives here as a float, so it does not pass as the version although it equals 1.
  bool number_float(number_float_t, const string_t&) override { return Number(false); }
  bool string(string_t& value) override { return Scalar(Field{Field::kString, std::move(value)}); }
  bool binary(binary_t&) override { return Scalar(Field{Field::kOther, {}}); }
  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    // A repeated key starts afresh. Without the resets, the items of a second "results" would be
    // added to those of the first.
    if (depth_ == 1) {
      topKey_ = name;
      if (name == "format") format_ = {};
      if (name == "version") versionIsOne_ = false;
      if (name == "results") {
        resultsSeen_ = true;
        resultsIsArray_ = false;
        items_.clear();
      }
    } else if (depth_ == 3 && inItem_) {
      // An unknown key leaves -1, which makes Value drop whatever follows it.
      itemField_ = -1;
      for (int i = 0; i < 6; ++i) {
        if (name == kItemKeys[i]) itemField_ = i;
      }
      if (itemField_ == kPrefixesField) items_.back().prefixes.clear();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    syntaxError_ = e.what();
    // Stops the parser. The other members may be half filled by then, which is why Problem looks
    // at the syntax error first.
    return false;
  }

  // After the parse: empty when the snapshot is good, else what is wrong.
  std::string Problem() const {
    if (!syntaxError_.empty()) return "not valid JSON (" + syntaxError_ + ")";
    if (!topIsObject_) return "the top level is not a JSON object";
    if (format_.kind != Field::kString || format_.text != kFormat) {
      return "\"format\" is not \"tarnwick-snapshot\"";
    }
    if (!versionIsOne_) return "\"version\" is not 1";
    if (!resultsSeen_ || !resultsIsArray_) return "\"results\" is missing or not an array";
    return {};
  }
  std::vector<ResultFields>& items() { return items_; }

 private:
  // A value at the current depth: a member of the top object, an item of
  // "results", a field of such an item, or an item of its prefixes.
  void Value(Field field, bool isObject) {
    if (depth_ == 1 && topKey_ == "format") format_ = std::move(field);
    else if (depth_ == 1 && topKey_ == "version") versionIsOne_ = false;
    else if (depth_ == 2 && inResults_) items_.emplace_back().isObject = isObject;
    else if (depth_ == 3 && inItem_ && itemField_ >= 0) items_.back().fields[itemField_] = std::move(field);
    else if (depth_ == 4 && inPrefixes_) items_.back().prefixes.push_back(std::move(field));
  }
  bool Scalar(Field field) {
    Value(std::move(field), false);
    return true;
  }
  bool Number(bool isVersion) {
    Value(Field{Field::kOther, {}}, false);
    // Must follow Value, which clears the flag for every kind of value; in the other order no
    // version would be accepted.
    if (depth_ == 1 && topKey_ == "version") versionIsOne_ = isVersion;
    return true;
  }
  bool Open(bool isObject) {
    if (depth_ == 0) topIsObject_ = isObject;
    Value(Field{isObject ? Field::kOther : Field::kArray, {}}, isObject);
    if (depth_ == 1 && topKey_ == "results") resultsIsArray_ = inResults_ = !isObject;
    // An item that is an array turns this off, so its contents are ignored and ParseResult reports
    // the item itself.
    if (depth_ == 2 && inResults_) inItem_ = isObject;
    if (depth_ == 3 && inItem_) inPrefixes_ = !isObject && itemField_ == kPrefixesField;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    // After the decrement the depth is the one at which Open saw this container, so each line
    // clears the flag raised there.
    if (depth_ == 1) inResults_ = false;
    if (depth_ == 2) inItem_ = false;
    if (depth_ == 3) inPrefixes_ = false;
    return true;
  }

  int depth_ = 0;
  bool topIsObject_ = false;
  std::string topKey_;
  Field format_;
  bool versionIsOne_ = false;
  bool resultsSeen_ = false;
  bool resultsIsArray_ = false;
  bool inResults_ = false;
  bool inItem_ = false;
  bool inPrefixes_ = false;
  int itemField_ = -1;
  std::vector<ResultFields> items_;
  std::string syntaxError_;
};

// Expects a fresh *result: null leaves a member unset, and prefixes are appended. On failure
// *result may be partly filled, and the caller throws it away.
bool ParseResult(ResultFields& item, const std::string& where, sockets::NetworkResult* result,
                 std::string* error) {
  if (!item.isObject) {
    *error = where + " is not an object";
    return false;
  }
  std::optional<std::u16string>* texts[] = {&result->name, &result->comment, &result->context,
                                            &result->queryString};
  for (int i = 0; i < 4; ++i) {
    const Field& field = item.fields[i];
    if (field.kind == Field::kMissing) {
      *error = where + " has no \"" + kTextKeys[i] + "\"";
      return false;
    }
    if (field.kind == Field::kString) {
      *texts[i] = FromUtf8(field.text);
    } else if (field.kind != Field::kNull) {
      *error = where + "." + kTextKeys[i] + " is neither a string nor null";
      return false;
    }
  }
  const Field& blob = item.fields[kBlobField];
  if (blob.kind == Field::kMissing) {
    *error = where + " has no \"blob\"";
    return false;
  }
  if (blob.kind == Field::kString) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ParseHex(blob.text, &bytes, &why)) {
      *error = where + ".blob " + why;
      return false;
    }
    // An empty string gives a blob that is present with no bytes, unlike null, which gives no
    // blob.
    result->blob = std::move(bytes);
  } else if (blob.kind != Field::kNull) {
    *error = where + ".blob is neither a hex string nor null";
    return false;
  }
  // The address list came later: a file without it has none.
  const Field& prefixes = item.fields[kPrefixesField];
  if (prefixes.kind == Field::kMissing) return true;
  if (prefixes.kind != Field::kArray) {
    *error = where + ".prefixes is not an array";
    return false;
  }
  for (std::size_t i = 0; i < item.prefixes.size(); ++i) {
    const Field& entry = item.prefixes[i];
    sockets::AddressPrefix prefix;
    if (entry.kind != Field::kString || !ParsePrefix(entry.text, &prefix)) {
      *error = where + ".prefixes[" + std::to_string(i) + "] is not a prefix in CIDR form";
      return false;
    }
    result->prefixes.push_back(prefix);
  }
  return true;
}

// ParseSnapshot without the catch of std::bad_alloc.
bool ParseSnapshotText(const std::string& text, std::vector<sockets::NetworkResult>* results,
                       std::string* error) {
  if (!NestingWithin(text, kMaxDepth)) {
    *error = "nesting is deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  SnapshotReader reader;
  // The return value is not needed: parse_error is the one handler that returns false, and it
  // leaves the message that Problem reports.
  json::sax_parse(text, &reader);
  if (std::string problem = reader.Problem(); !problem.empty()) {
    *error = std::move(problem);
    return false;
  }
  // Collected apart from *results, so a bad item late in the list leaves the caller's results as
  // they were.
  std::vector<sockets::NetworkResult> parsed;
  parsed.reserve(reader.items().size());
  for (std::size_t i = 0; i < reader.items().size(); ++i) {
    sockets::NetworkResult result;
    if (!ParseResult(reader.items()[i], "results[" + std::to_string(i) + "]", &result, error)) {
      return false;
    }
    parsed.push_back(std::move(result));
  }
  *results = std::move(parsed);
  return true;
}

}  // namespace

bool ParseSnapshot(const std::string& text, std::vector<sockets::NetworkResult>* results,
                   std::string* error, SnapshotFailure* failure) {
  // Set up front to cover each false return below. It is set on success too, so it has a meaning
  // only when the function returns false.
  if (failure != nullptr) *failure = SnapshotFailure::kBadFile;
  try {
    return ParseSnapshotText(text, results, error);
  } catch (const std::bad_alloc&) {
    if (failure != nullptr) *failure = SnapshotFailure::kOutOfMemory;
    *error = "out of memory";
    return false;
  }
}

namespace {

// A text as a JSON string, escaped as the JSON library does; a string value
// is no container, so nothing of it allocates when it is destroyed.
std::string Quoted(const std::optional<std::string>& text) {
  // Compact, with non-ASCII characters kept as UTF-8. The replace handler matters because the
  // default one throws on bad UTF-8, and FormatSnapshot catches only std::bad_alloc.
  return text ? json(*text).dump(-1, ' ', false, json::error_handler_t::replace) : "null";
}

// The document written member by member, in the layout of the JSON
// library's dump with an indent of two and keys in order, without a tree
// (whose destructor allocates, which aborts when memory has run out).
std::string FormatSnapshotText(const std::vector<sockets::NetworkResult>& results) {
  // Texts come from UTF-16 through the converter, so they are valid UTF-8.
  auto utf8 = [](const std::optional<std::u16string>& value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    return ToUtf8(*value);
  };
  // The format name goes in unescaped, so it must stay free of quotes, backslashes and control
  // characters.
  std::string text = "{\n  \"format\": \"" + std::string(kFormat) + "\",\n  \"results\": [";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const sockets::NetworkResult& result = results[i];
    text += i == 0 ? "\n    {\n" : ",\n    {\n";
    text += "      \"blob\": " + (result.blob ? "\"" + Hex(*result.blob) + "\"" : "null") + ",\n";
    text += "      \"comment\": " + Quoted(utf8(result.comment)) + ",\n";
    text += "      \"context\": " + Quoted(utf8(result.context)) + ",\n";
    text += "      \"name\": " + Quoted(utf8(result.name)) + ",\n";
    // Left out when empty, which ParseResult reads back as no prefixes.
    if (!result.prefixes.empty()) {
      text += "      \"prefixes\": [";
      for (std::size_t p = 0; p < result.prefixes.size(); ++p) {
        text += (p == 0 ? "\n        " : ",\n        ") + Quoted(PrefixText(result.prefixes[p]));
      }
      text += "\n      ],\n";
    }
    // The last key in order, so no comma follows it; a new key that sorts after it would have to
    // move the closing brace.
    text += "      \"queryString\": " + Quoted(utf8(result.queryString)) + "\n    }";
  }
  // With no results the bracket closes on the same line, giving "results": [].
  text += results.empty() ? "],\n" : "\n  ],\n";
  text += "  \"version\": " + std::to_string(kVersion) + "\n}\n";
  return text;
}

}  // namespace

// The text is built in full before it is moved into *text, which therefore keeps its old contents
// on failure.
bool FormatSnapshot(const std::vector<sockets::NetworkResult>& results, std::string* text) {
  try {
    *text = FormatSnapshotText(results);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tarnwick::replay
