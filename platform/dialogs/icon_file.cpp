// SPDX-License-Identifier: MIT
// Reading the images of a multi-image icon file into ARGB images.
#include "platform/dialogs/icon_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tarnwick::dialogs {
namespace {

// Turns an icon file held in memory into ARGB images and picks the one that best suits a size.
// ReadIconFile walks the directory, checks each entry's range against the data, and passes PNG
// data to Qt and the rest to ReadBitmapImage. An entry that cannot be read is skipped, so list
// positions need not match directory positions. BestIconImage returns an index into that list.
// Numbers are built byte by byte as little-endian, whatever the host's byte order or the data's
// alignment.
std::uint16_t Word(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Dword(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int kMaxDimension = 1024;

// Rows are padded to whole 32-bit units: 33 pixels at 1 bit give (33 + 31) / 32 = 2 units, or 8
// bytes.
std::size_t RowBytes(int width, int bitCount) {
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32) * 4;
}

// One BMP-encoded image: BITMAPINFOHEADER (height doubled: XOR and AND
// bitmaps), palette, XOR bitmap bottom-up, AND mask bottom-up.
bool ReadBitmapImage(const BYTE* data, std::size_t size, IconImage* out) {
  if (size < kInfoHeaderSize) return false;
  std::uint32_t headerSize = Dword(data);
  std::int32_t width = static_cast<std::int32_t>(Dword(data + 4));
  std::int32_t doubledHeight = static_cast<std::int32_t>(Dword(data + 8));
  int bitCount = Word(data + 14);
  std::uint32_t compression = Dword(data + 16);
  std::uint32_t colorsUsed = Dword(data + 32);
  // A longer header is accepted, and its own size locates the palette. Keeping it within the data
  // also means the subtractions from size below cannot wrap.
  if (headerSize < kInfoHeaderSize || headerSize > size || compression != 0) return false;
  // Negative heights, which mark top-down bitmaps, are refused. The upper limits keep the pixel
  // data at 4 MiB or less.
  if (width <= 0 || width > kMaxDimension || doubledHeight <= 0 ||
      doubledHeight > 2 * kMaxDimension) {
    return false;
  }
  int height = doubledHeight / 2;
  // A doubled height of 1 halves to 0.
  if (height == 0) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
    return false;
  }
  std::size_t paletteCount = 0;
  if (bitCount <= 8) {
    std::size_t maxColors = std::size_t{1} << bitCount;
    // Zero means a full palette, for example 16 entries at 4 bits. A shorter palette is allowed, a
    // longer one is not.
    paletteCount = colorsUsed == 0 ? maxColors : colorsUsed;
    if (paletteCount > maxColors) return false;
  }
  std::size_t offset = headerSize;
  const BYTE* palette = data + offset;
  if (paletteCount * 4 > size - offset) return false;
  offset += paletteCount * 4;
  std::size_t xorRow = RowBytes(width, bitCount);
  std::size_t andRow = RowBytes(width, 1);
  std::size_t xorSize = xorRow * static_cast<std::size_t>(height);
  if (xorSize > size - offset) return false;
  const BYTE* xorBits = data + offset;
  offset += xorSize;
  // Some writers leave the AND mask out of 32-bit images.
  const BYTE* andBits = nullptr;
  if (andRow * static_cast<std::size_t>(height) <= size - offset) andBits = data + offset;
  if (andBits == nullptr && bitCount != 32) return false;

  QImage image(width, height, QImage::Format_ARGB32);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so image row 0 comes from the last stored row.
    const BYTE* row = xorBits + static_cast<std::size_t>(height - 1 - y) * xorRow;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      QRgb pixel = 0;
      if (bitCount <= 8) {
        std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bitCount);
        unsigned value = row[bit / 8];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte 1,
        // shift 8 - 4 - 4 = 0, so the low half is taken.
        value = (value >> (8 - bitCount - static_cast<int>(bit % 8))) & ((1u << bitCount) - 1);
        // With a short palette an index can lie past its end; such pixels take entry 0, which
        // exists because the count is at least 1 here.
        if (value >= paletteCount) value = 0;
        const BYTE* entry = palette + value * 4;
        pixel = qRgb(entry[2], entry[1], entry[0]);
      } else if (bitCount == 24) {
        const BYTE* p = row + static_cast<std::size_t>(x) * 3;
        pixel = qRgb(p[2], p[1], p[0]);
      } else {
        const BYTE* p = row + static_cast<std::size_t>(x) * 4;
        pixel = qRgba(p[2], p[1], p[0], p[3]);
        if (p[3] != 0) anyAlpha = true;
      }
      line[x] = pixel;
    }
  }
  // A 32-bit image whose alpha bytes are all zero would be invisible, so its alpha is ignored and
  // the mask decides. Without a mask it becomes fully opaque.
  bool useMask = bitCount != 32 || !anyAlpha;
  if (useMask) {
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      const BYTE* row = andBits ? andBits + static_cast<std::size_t>(height - 1 - y) * andRow
                                : nullptr;
      for (int x = 0; x < width; ++x) {
        bool transparent = row != nullptr && ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
        QRgb pixel = line[x];
        line[x] = transparent ? qRgba(0, 0, 0, 0) : qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), 255);
      }
    }
  }
  out->width = width;
  out->height = height;
  out->bitCount = bitCount;
  out->image = std::move(image);
  return true;
}

}  // namespace

std::vector<IconImage> ReadIconFile(const BYTE* data, std::size_t size) {
  std::vector<IconImage> images;
  if (data == nullptr || size < kDirectorySize) return images;
  // Type 1 marks icons; a cursor file, type 2, gives an empty list.
  if (Word(data) != 0 || Word(data + 2) != 1) return images;
  std::size_t count = Word(data + 4);
  if (count * kEntrySize > size - kDirectorySize) return images;
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* entry = data + kDirectorySize + i * kEntrySize;
    std::uint32_t bytes = Dword(entry + 8);
    std::uint32_t offset = Dword(entry + 12);
    // The offset is tested first so that size - offset cannot wrap. A bad entry loses only itself.
    if (offset > size || bytes > size - offset || bytes == 0) continue;
    const BYTE* image = data + offset;
    IconImage result{};
    static const BYTE kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes >= sizeof kPngSignature && std::equal(std::begin(kPngSignature),
                                                     std::end(kPngSignature), image)) {
      QImage png = QImage::fromData(image, static_cast<int>(bytes), "PNG");
      if (png.isNull()) continue;
      // The dimensions come from the decoded PNG, not from the directory entry.
      result.width = png.width();
      result.height = png.height();
      result.bitCount = 32;
      result.image = png.convertToFormat(QImage::Format_ARGB32);
    } else if (!ReadBitmapImage(image, bytes, &result)) {
      continue;
    }
    images.push_back(std::move(result));
  }
  return images;
}

int BestIconImage(const std::vector<IconImage>& images, int size) {
  int best = -1;
  auto better = [&](const IconImage& candidate, const IconImage& current) {
    auto distance = [size](const IconImage& image) {
      // Larger images scale down better than smaller ones scale up.
      int d = image.width - size;
      // For size 32, width 48 scores 16 and width 16 scores 10000 + 16 = 10016, so the larger
      // image wins.
      return d >= 0 ? d : 10000 - d;
    };
    if (distance(candidate) != distance(current)) return distance(candidate) < distance(current);
    return candidate.bitCount > current.bitCount;
  };
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Only a strictly better image replaces the current one, so the earlier of two equals stays.
    // An empty list leaves -1.
    if (best < 0 || better(images[i], images[static_cast<std::size_t>(best)])) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace tarnwick::dialogs
