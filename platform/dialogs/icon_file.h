// SPDX-License-Identifier: MIT
// Reading multi-image icon files. Every image becomes ARGB: palette and
// 24-bit images take their transparency from the AND mask (which Qt's own
// icon reader ignores for 24-bit entries), 32-bit images from their alpha
// channel, PNG entries are decoded as they are.
#pragma once

#include <QImage>
#include <cstddef>
#include <vector>

#include "platform/kernel/types.h"

namespace tarnwick::dialogs {

struct IconImage {
  int width;
  int height;
  int bitCount;
  QImage image;  // Format_ARGB32
};

// The images of an icon file, in directory order; entries that are
// malformed are left out. Empty for anything that is not an icon file.
std::vector<IconImage> ReadIconFile(const BYTE* data, std::size_t size);

// The image that serves `size` pixels: the exact size with the most colours,
// else the nearest larger, else the largest; -1 for none.
int BestIconImage(const std::vector<IconImage>& images, int size);

}  // namespace tarnwick::dialogs
