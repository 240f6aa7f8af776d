// SPDX-License-Identifier: MIT
// CString and CRect: the framework's text and rectangle values.
#pragma once

#include <string>

#include "platform/dialogs/win_defs.h"

class CString {
 public:
  CString() = default;
  CString(LPCTSTR text) : text_(text ? text : u"") {}  // NOLINT: implicit, as the framework's
  CString(const std::u16string& text) : text_(text) {}  // NOLINT

  // Loads a string resource; false (and an empty text) when it is missing.
  BOOL LoadString(UINT id);

  // printf-style formatting for UTF-16 texts: %d %i %u %x %X %c %s (a UTF-16
  // text) and %%, with an optional '-', '0', width and 'l' or 'h' size.
  void Format(LPCTSTR format, ...);

  BOOL IsEmpty() const { return text_.empty(); }
  int GetLength() const { return static_cast<int>(text_.size()); }
  LPCTSTR GetString() const { return text_.c_str(); }
  operator LPCTSTR() const { return text_.c_str(); }  // NOLINT
  const std::u16string& str() const { return text_; }

  bool operator==(const CString& other) const = default;

 private:
  std::u16string text_;
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }  // NOLINT
};
