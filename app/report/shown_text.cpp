// SPDX-License-Identifier: MIT
// Control characters escaped in provider texts and in the report's lines.
#include "app/report/shown_text.h"

#include <cstdio>
#include <cstring>

#include "app/report/utf8.h"
#include "platform/kernel/kernel.h"  // the code-page conversions

namespace {

// Makes every CR and LF of the record's texts '?': the same report byte for
// byte, except that its only CR LF pairs are the line ends. False when the
// texts held none, and the record is unchanged.
bool WithoutLineBreaks(NlaBlobInfo& copy) {
  bool changed = false;
  auto plain = [&](std::size_t from, std::size_t step) {
    if (step == 1) {
      // Most texts hold neither: find that out quickly.
      const void* text = copy.blob + from;
      const std::size_t size = NLA_BLOB_SIZE - from;
      if (!std::memchr(text, '\r', size) && !std::memchr(text, '\n', size)) return;
    }
    for (std::size_t at = from; at + step <= NLA_BLOB_SIZE; at += step) {
      const bool high = step == 2 && copy.blob[at + 1] != 0;
      if (!high && (copy.blob[at] == '\r' || copy.blob[at] == '\n')) {
        copy.blob[at] = '?';
        changed = true;
      }
    }
  };
  switch (ReadNlaWord(copy.blob, NLA_HEADER_TYPE_OFFSET)) {
    case NLA_RAW_DATA:
    case NLA_802_1X_LOCATION:
      plain(NLA_DATA_TEXT_OFFSET, 1);
      break;
    case NLA_INTERFACE:
      plain(NLA_INTERFACE_ADAPTER_NAME_OFFSET, 1);
      break;
    case NLA_ICS:
      plain(NLA_ICS_MACHINE_NAME_OFFSET, 2);
      break;
    default:
      break;
  }
  return changed;
}

// `report` cut into lines where `shape` (the same text with no CR LF but
// the line ends) ends them; each line shown, ended by `lineEnd`.
void AppendLines(const ReportText& report, const ReportText& shape, std::string_view lineEnd,
                 Backslash backslash, std::string* out) {
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = shape.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    *out += ShownText(std::string_view(report).substr(start, end - start), backslash);
    if (end == report.size()) break;
    *out += lineEnd;
    start = end + 2;
  }
}

}  // namespace

std::string ShownText(std::string_view utf8, Backslash backslash) {
  std::string shown;
  shown.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    // A run of printable ASCII goes as it is.
    std::size_t run = at;
    while (run < utf8.size() && utf8[run] >= 0x20 && utf8[run] < 0x7F &&
           (utf8[run] != '\\' || backslash == Backslash::kOnce)) {
      ++run;
    }
    if (run != at) {
      shown.append(utf8.substr(at, run - at));
      at = run;
      continue;
    }
    const DecodedCodePoint decoded = DecodeUtf8(utf8, at);
    char escape[8] = {};
    if (decoded.codePoint == '\\' && decoded.valid) {
      std::snprintf(escape, sizeof escape, "\\\\");
    } else if (!decoded.valid) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(utf8[at]));
    } else if (decoded.codePoint == 0x1B) {
      std::snprintf(escape, sizeof escape, "\\e");
    } else if (decoded.codePoint < 0x20 || decoded.codePoint == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(decoded.codePoint));
    } else if (decoded.codePoint >= 0x80 && decoded.codePoint <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(decoded.codePoint));
    }
    if (escape[0] != '\0') {
      shown += escape;
    } else {
      shown.append(utf8.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return shown;
}

std::u16string ShownText(std::u16string_view text, Backslash backslash) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), units, utf8.data(), size, nullptr, nullptr);
  const std::string shown = ShownText(utf8, backslash);
  const int length = static_cast<int>(shown.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, shown.data(), length, nullptr, 0);
  if (wide <= 0) return {};
  std::u16string result(static_cast<std::size_t>(wide), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, shown.data(), length, result.data(), wide);
  return result;
}

void AppendShownBlobReport(NlaBlobInfo* record, std::string_view lineEnd, ReportText* report,
                           Backslash backslash) {
  NlaBlobInfo shapeCopy = *record;
  ReportText lines;
  AppendBlobReport(record, &lines);
  if (!WithoutLineBreaks(shapeCopy)) {
    // No CR or LF in its texts: the report is its own shape.
    AppendLines(lines, lines, lineEnd, backslash, report);
    return;
  }
  ReportText shape;
  AppendBlobReport(&shapeCopy, &shape);
  // Same length but for a conversion that differs: then every CR LF
  // counts as a line end.
  AppendLines(lines, shape.size() == lines.size() ? shape : lines, lineEnd, backslash, report);
}

void AppendShownEntryReport(const NetworkInfo& entry, ReportText* report, Backslash backslash) {
  for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
    AppendShownBlobReport(record.get(), "\r\n", report, backslash);
  }
}
