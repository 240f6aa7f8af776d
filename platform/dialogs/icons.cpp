// SPDX-License-Identifier: MIT
// Icons loaded from icon-group resources, device contexts and drawing.
#include "platform/dialogs/icons.h"

#include <QPalette>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/dialogs/resources.h"
#include "platform/dialogs/user.h"
#include "platform/dialogs/window_impl.h"

namespace tarnwick::dialogs {
namespace {

// Icons from resources are shared and live for the whole process, as the
// handles given out for them stay valid.
struct IconTable {
  // Entries are only ever appended: removing one would shift the handles of all icons after it.
  std::vector<std::unique_ptr<IconObject>> icons;  // handle value = index + 1
  // The key holds the group's address and the size, so loading the same group again yields the
  // handle already given out.
  std::map<std::pair<const IconGroupResource*, int>, HICON> loaded;
};

IconTable& Icons() {
  static IconTable* table = new IconTable();  // never destroyed
  return *table;
}

struct DcTable {
  // Counts up before each use, so the first handle is 1, null is never given out early on, and a
  // closed handle does not come back for a later context.
  std::uintptr_t lastValue = 0;
  std::unordered_map<HDC, DeviceContext> contexts;
};

DcTable& Dcs() {
  static DcTable table;
  return table;
}

// Decodes the group and registers the result under a new handle. When no image is usable it
// returns null before the table is touched.
HICON MakeIcon(const IconGroupResource& group, int size) {
  auto object = std::make_unique<IconObject>();
  object->images = ReadIconFile(group.data, group.size);
  int best = BestIconImage(object->images, size);
  if (best < 0) return nullptr;
  QImage standard = object->images[static_cast<std::size_t>(best)].image;
  // DrawIcon paints this image unscaled, so it must have the exact size here: a group with only a
  // 48-pixel image gets it shrunk to 32.
  if (standard.width() != size || standard.height() != size) {
    standard = standard.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  object->standard = standard;
  // The window icon gets the best image of every size in the group.
  for (const IconImage& image : object->images) {
    // Each image is looked up by its own width and added only if it wins that lookup. Of two
    // 32-pixel images with 4 and 32 bits, just the 32-bit one goes in.
    int chosen = BestIconImage(object->images, image.width);
    if (&object->images[static_cast<std::size_t>(chosen)] == &image) {
      object->icon.addPixmap(QPixmap::fromImage(image.image));
    }
  }
  IconTable& table = Icons();
  table.icons.push_back(std::move(object));
  // The size after the append is the index plus one, so the first icon gets 1 and zero stays free
  // for "no icon".
  return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(table.icons.size()));
}

}  // namespace

const IconObject* FindIcon(HICON icon) {
  auto value = reinterpret_cast<std::uintptr_t>(icon);
  IconTable& table = Icons();
  if (value == 0 || value > table.icons.size()) return nullptr;
  return table.icons[value - 1].get();
}

// The table keeps a copy of the context but only borrows its painter, which must outlive the
// handle's use.
HDC OpenDeviceContext(const DeviceContext& context) {
  DcTable& table = Dcs();
  HDC dc = reinterpret_cast<HDC>(++table.lastValue);
  table.contexts.emplace(dc, context);
  return dc;
}

void CloseDeviceContext(HDC dc) { Dcs().contexts.erase(dc); }

// The pointer leads into the table and holds until this handle is closed; opening other contexts
// does not move it.
const DeviceContext* FindDeviceContext(HDC dc) {
  auto& contexts = Dcs().contexts;
  auto it = contexts.find(dc);
  return it == contexts.end() ? nullptr : &it->second;
}

}  // namespace tarnwick::dialogs

using namespace tarnwick::dialogs;

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return kStandardIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return kSmallIconSize;
    default:
      return 0;
  }
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const IconGroupResource* group = FindIconGroup(instance, name);
  if (group == nullptr) return nullptr;
  IconTable& table = Icons();
  auto key = std::make_pair(group, kStandardIconSize);
  if (auto it = table.loaded.find(key); it != table.loaded.end()) return it->second;
  HICON icon = MakeIcon(*group, kStandardIconSize);
  // A failure is not remembered, so the next call decodes the group again.
  if (icon != nullptr) table.loaded.emplace(key, icon);
  return icon;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  const DeviceContext* context = FindDeviceContext(dc);
  const IconObject* object = FindIcon(icon);
  if (context == nullptr || object == nullptr) return FALSE;
  if (context->painter != nullptr) context->painter->drawImage(QPoint(x, y), object->standard);
  return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  WindowImpl* impl = FindWindowImpl(window);
  if (impl == nullptr || paint == nullptr) return nullptr;
  DeviceContext context{impl->paintTarget.painter, impl->paintTarget.bounds, QColor()};
  if (impl->widget() != nullptr) {
    context.background = impl->widget()->palette().color(QPalette::Window);
    // A paint target without an area falls back to the whole widget.
    if (context.bounds.isNull()) context.bounds = impl->widget()->rect();
  }
  paint->hdc = OpenDeviceContext(context);
  paint->fErase = FALSE;
  // RECT excludes its right and bottom edges, while QRect::right() is left + width - 1. For left 0
  // and width 100 the sum gives 100, where right() would give 99.
  paint->rcPaint = RECT{context.bounds.left(), context.bounds.top(),
                        context.bounds.left() + context.bounds.width(),
                        context.bounds.top() + context.bounds.height()};
  return paint->hdc;
}

// Needs the structure that BeginPaint filled, as its hdc names the context to close.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  CloseDeviceContext(paint->hdc);
  return TRUE;
}
