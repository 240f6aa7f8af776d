// SPDX-License-Identifier: MIT
// JSON written as it is produced, byte for byte as nlohmann would dump it.
#include "tools/tarnwick-cli/json_writer.h"

#include <charconv>

#include "tools/tarnwick-cli/utf8.h"

namespace tarnwick::cli {
namespace {

// Builds JSON text in a buffer and hands it to the stream in pieces, so a long document need not
// be held whole. Each value and each key first passes through BeforeValue, which writes the comma
// and the indentation it needs. Two pieces of state drive that: `counts_`, a stack with one
// element count per open container, and `afterKey_`, which marks that the next value belongs to a
// key already counted. Calls must therefore nest properly, with every Close matching an Open.
constexpr std::size_t kFlushAt = 64 * 1024;

}  // namespace

JsonWriter::JsonWriter(std::ostream& out, bool pretty) : out_(out), pretty_(pretty) {
  buffer_.reserve(kFlushAt + 4096);
}

JsonWriter::~JsonWriter() { Flush(); }

void JsonWriter::Flush() {
  if (buffer_.empty()) return;
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void JsonWriter::MaybeFlush() {
  if (buffer_.size() >= kFlushAt) Flush();
}

void JsonWriter::Indent(std::size_t depth) {
  buffer_ += '\n';
  buffer_.append(2 * depth, ' ');
}

// A value in an array is preceded by its separator; one after a key is not.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  // The first element sees 0 and gets no comma; the second sees 1 and gets one.
  if (counts_.back()++ > 0) buffer_ += ',';
  if (pretty_) Indent(counts_.size());
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  buffer_ += bracket;
  counts_.push_back(0);
}

void JsonWriter::Close(char bracket) {
  // Read before the pop, which discards it. After the pop the depth is the parent's, so the
  // bracket lines up with the line that opened it; an empty container stays on one line as [] or
  // {}.
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (pretty_ && !empty) Indent(counts_.size());
  buffer_ += bracket;
  MaybeFlush();
}

void JsonWriter::BeginObject() { Open('{'); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() { Open('['); }
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  buffer_ += '"';
  Escaped(name);
  buffer_ += pretty_ ? "\": " : "\":";
  afterKey_ = true;
}

void JsonWriter::Escaped(std::string_view utf8) {
  bool ascii = true;
  for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii && !IsValidUtf8(utf8)) {
    // nlohmann's own rules for what one U+FFFD replaces.
    const std::string dumped =
        Json(std::string(utf8)).dump(-1, ' ', false, Json::error_handler_t::replace);
    // The dump comes with its quotes, which the callers write themselves: starting at 1 and taking
    // two bytes fewer drops both.
    buffer_.append(dumped, 1, dumped.size() - 2);
    return;
  }
  // Runs that JSON takes as they are (UTF-8 sequences included) go in whole.
  std::size_t start = 0;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    // Unsigned, because the bytes of a UTF-8 sequence could be negative as char and would then
    // pass for control characters.
    const auto c = static_cast<unsigned char>(utf8[at]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    buffer_.append(utf8.data() + start, at - start);
    start = at + 1;
    switch (c) {
      case '"': buffer_ += "\\\""; break;
      case '\\': buffer_ += "\\\\"; break;
      case '\b': buffer_ += "\\b"; break;
      case '\f': buffer_ += "\\f"; break;
      case '\n': buffer_ += "\\n"; break;
      case '\r': buffer_ += "\\r"; break;
      case '\t': buffer_ += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        buffer_.append(escape, sizeof escape);
      }
    }
  }
  buffer_.append(utf8.data() + start, utf8.size() - start);
}

void JsonWriter::String(std::string_view utf8) {
  BeginString();
  Escaped(utf8);
  EndString();
}

void JsonWriter::BeginString() {
  BeforeValue();
  buffer_ += '"';
}

void JsonWriter::StringPart(std::string_view utf8) {
  // Each part is checked for valid UTF-8 on its own, so a sequence split across two parts would
  // come out as replacement characters.
  Escaped(utf8);
  MaybeFlush();
}

void JsonWriter::EndString() {
  buffer_ += '"';
  MaybeFlush();
}

void JsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  // The largest 64-bit value has 20 digits, so the conversion always fits.
  char digits[24];
  buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  buffer_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  buffer_ += "null";
}

void JsonWriter::Value(const Json& value) {
  BeforeValue();
  buffer_ += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  MaybeFlush();
}

}  // namespace tarnwick::cli
