// SPDX-License-Identifier: MIT
// Resources as data: dialog templates, string tables, icon groups and the
// version record of a module. A program's resource module registers itself
// with the framework; lookups search the registered modules, the most
// recently registered first.
#pragma once

#include <cstddef>

#include "platform/dialogs/win_defs.h"

namespace tarnwick::dialogs {

// One control of a dialog template. Rectangles are in dialog units.
struct DialogItemTemplate {
  int id;
  const WCHAR* windowClass;
  const WCHAR* text;  // null: no text
  WORD textOrdinal;   // non-zero: the text names this resource (an icon)
  short x;
  short y;
  short cx;
  short cy;
  DWORD style;
  DWORD exStyle;
};

// An extended dialog template: caption, rectangle in dialog units, styles,
// font and the controls in template order (which is the tab order).
struct DialogTemplate {
  UINT id;
  const WCHAR* caption;
  short x;
  short y;
  short cx;
  short cy;
  DWORD style;
  DWORD exStyle;
  const WCHAR* fontFace;
  WORD pointSize;
  WORD weight;
  BYTE italic;
  BYTE charset;
  const DialogItemTemplate* items;
  std::size_t itemCount;
};

struct StringResource {
  UINT id;
  const WCHAR* text;
};

// An icon group: the bytes of a multi-image icon file.
struct IconGroupResource {
  UINT id;
  const BYTE* data;
  std::size_t size;
};

struct VersionResource {
  WORD fileVersion[4];
  WORD productVersion[4];
  const WCHAR* productName;
  const WCHAR* fileDescription;
  // The desktop application id (reverse domain name), null for none.
  const WCHAR* applicationId;
};

struct ResourceModule {
  const WCHAR* name;
  const DialogTemplate* const* dialogs;
  std::size_t dialogCount;
  const StringResource* strings;
  std::size_t stringCount;
  const IconGroupResource* iconGroups;
  std::size_t iconGroupCount;
  const VersionResource* version;
};

// Adds a module in front of the search chain; returns its instance handle.
HINSTANCE RegisterResourceModule(const ResourceModule* module);
void UnregisterResourceModule(HINSTANCE instance);

// Registers a module for as long as the object lives (a program's own
// resources live for the whole process).
class ResourceRegistration {
 public:
  explicit ResourceRegistration(const ResourceModule* module)
      : instance_(RegisterResourceModule(module)) {}
  ~ResourceRegistration() { UnregisterResourceModule(instance_); }
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;
  HINSTANCE instance() const { return instance_; }

 private:
  HINSTANCE instance_;
};

// Lookups in one module (null: search the chain).
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, LPCWSTR name);
const IconGroupResource* FindIconGroup(HINSTANCE instance, LPCWSTR name);
const StringResource* FindString(HINSTANCE instance, UINT id);
// The module's first icon group, which is the program's icon.
const IconGroupResource* FirstIconGroup(HINSTANCE instance);
const VersionResource* FindVersion(HINSTANCE instance);

// The module of the chain that holds a resource of that type and name, or
// null.
HINSTANCE FindResourceModule(LPCWSTR name, LPCWSTR type);

}  // namespace tarnwick::dialogs

// Loads string `id` into `buffer`; returns its length in units (0 when the
// string is missing or empty). A buffer size of 0 is not supported.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
