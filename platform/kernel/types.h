// SPDX-License-Identifier: MIT
// Basic types of the platform API that Tarnwick is written against.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using UINT = unsigned int;
using BOOL = int;
using WCHAR = char16_t;
using CHAR = char;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;

using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPDWORD = DWORD*;
using LPBOOL = BOOL*;
using LPBYTE = BYTE*;

// Handles are opaque values owned by the platform layer; the null handle
// is never valid.
struct KernelHandleTag;
// Each kind of handle points to its own incomplete type, so the compiler rejects a window handle
// passed where a menu handle is expected, and none can be dereferenced.
struct WindowHandleTag;
struct IconHandleTag;
struct MenuHandleTag;
struct DeviceContextHandleTag;
struct InstanceHandleTag;
using HANDLE = KernelHandleTag*;
using LPHANDLE = HANDLE*;
using HWND = WindowHandleTag*;
using HICON = IconHandleTag*;
using HCURSOR = HICON;
using HMENU = MenuHandleTag*;
using HDC = DeviceContextHandleTag*;
using HINSTANCE = InstanceHandleTag*;
using HMODULE = HINSTANCE;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

#ifndef TRUE
// Guarded because system or library headers may define these macros too.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The high byte is widened before the shift: MAKEWORD(2, 1) is 0x0102, or 258.
constexpr WORD MAKEWORD(BYTE low, BYTE high) {
  return static_cast<WORD>(low | (static_cast<WORD>(high) << 8));
}
// LOWORD(0x12345678) is 0x5678.
constexpr WORD LOWORD(DWORD_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
// Takes bits 16 to 31, so HIWORD(0x12345678) is 0x1234; where DWORD_PTR has 64 bits, the upper 32
// are ignored.
constexpr WORD HIWORD(DWORD_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
