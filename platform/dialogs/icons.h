// SPDX-License-Identifier: MIT
// Icon and device-context handles.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <vector>

#include "platform/dialogs/icon_file.h"
#include "platform/dialogs/win_defs.h"

namespace tarnwick::dialogs {

constexpr int kStandardIconSize = 32;
constexpr int kSmallIconSize = 16;

struct IconObject {
  std::vector<IconImage> images;
  QImage standard;  // the image at the standard icon size
  QIcon icon;       // every image, for window icons
};

// The icon behind a handle, or null.
const IconObject* FindIcon(HICON icon);

// A device context: where drawing goes, and the area it covers.
struct DeviceContext {
  QPainter* painter;  // null: drawing goes nowhere
  QRect bounds;
  QColor background;
};

HDC OpenDeviceContext(const DeviceContext& context);
void CloseDeviceContext(HDC dc);
const DeviceContext* FindDeviceContext(HDC dc);

}  // namespace tarnwick::dialogs
