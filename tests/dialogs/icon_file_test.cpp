// SPDX-License-Identifier: MIT
// Reading icon files: every image format the icon group uses, transparency
// from the AND mask or the alpha channel, and malformed files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dialogs/icon_file.h"

namespace tarnwick::dialogs {
namespace {

using Bytes = std::vector<BYTE>;

// Icon files are little-endian, so the low byte goes first: 0x0102 is written as 02 01. PutDword
// keeps the order by writing its low word first.
void PutWord(Bytes* out, unsigned value) {
  out->push_back(static_cast<BYTE>(value));
  out->push_back(static_cast<BYTE>(value >> 8));
}
void PutDword(Bytes* out, std::uint32_t value) {
  PutWord(out, value & 0xFFFF);
  PutWord(out, value >> 16);
}

// A square test picture: red inside, the outermost ring transparent.
bool IsRing(int x, int y, int size) { return x == 0 || y == 0 || x == size - 1 || y == size - 1; }

// One BMP-encoded icon image of the picture.
Bytes BitmapImage(int size, int bitCount, bool withMask = true, bool alphaInPixels = false) {
  Bytes out;
  // The header gives its own length, 40 bytes: three double words, two words and the six zero
  // double words below, 12 + 4 + 24. The zeros include the compression field, which means
  // uncompressed pixels.
  PutDword(&out, 40);
  PutDword(&out, static_cast<std::uint32_t>(size));
  // An icon's bitmap header counts the colour rows and the mask rows together, so a 16-pixel image
  // says 32.
  PutDword(&out, static_cast<std::uint32_t>(size * 2));
  PutWord(&out, 1);
  PutWord(&out, static_cast<unsigned>(bitCount));
  for (int i = 0; i < 6; ++i) PutDword(&out, 0);
  // Palette: 0 black, 1 red.
  if (bitCount <= 8) {
    // The palette has an entry for each possible pixel value, 16 or 256, stored as blue, green,
    // red and a zero byte.
    for (int i = 0; i < (1 << bitCount); ++i) {
      BYTE red = i == 1 ? 0xFF : 0;
      out.insert(out.end(), {0, 0, red, 0});
    }
  }
  // Rows are padded to a multiple of 4 bytes. For 16 pixels that is 8 bytes at 4 bits and 48 at 24
  // bits, while a mask row grows from 2 bytes to 4.
  auto rowBytes = [](int width, int bits) { return static_cast<std::size_t>(((width * bits + 31) / 32) * 4); };
  for (int y = size - 1; y >= 0; --y) {  // bottom-up
    Bytes row(rowBytes(size, bitCount), 0);
    for (int x = 0; x < size; ++x) {
      bool inside = !IsRing(x, y, size);
      if (bitCount == 4) {
        // Two pixels share a byte, the left one in the high half: x = 2 sets 0x10 in byte 1 and x
        // = 3 sets 0x01 there.
        if (inside) row[static_cast<std::size_t>(x / 2)] |= static_cast<BYTE>(x % 2 ? 0x01 : 0x10);
      } else if (bitCount == 8) {
        row[static_cast<std::size_t>(x)] = inside ? 1 : 0;
      } else if (bitCount == 24) {
        // Pixels are stored as blue, green, red, so red is the third byte.
        if (inside) row[static_cast<std::size_t>(x * 3 + 2)] = 0xFF;
      } else {
        if (inside) row[static_cast<std::size_t>(x * 4 + 2)] = 0xFF;
        // Without alphaInPixels every alpha byte is 0. The reader must then take transparency from
        // the mask, or the whole picture would vanish.
        row[static_cast<std::size_t>(x * 4 + 3)] = alphaInPixels && inside ? 0x80 : 0;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  if (withMask) {
    for (int y = size - 1; y >= 0; --y) {
      Bytes row(rowBytes(size, 1), 0);
      for (int x = 0; x < size; ++x) {
        // A set mask bit means transparent, and the leftmost pixel is the highest bit: x = 15 sets
        // 0x01 in byte 1.
        if (IsRing(x, y, size)) row[static_cast<std::size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

Bytes PngImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y) {
    // A PNG image carries no mask, so the ring is made with alpha 0 and the inside is opaque red.
    for (int x = 0; x < size; ++x) image.setPixel(x, y, IsRing(x, y, size) ? 0 : qRgb(255, 0, 0));
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

Bytes IconFile(const std::vector<Bytes>& images, int size) {
  Bytes out;
  PutWord(&out, 0);
  PutWord(&out, 1);
  PutWord(&out, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry for each image. With one image
  // that is 22, and each further image starts where the one before it ends.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Bytes& image : images) {
    out.push_back(static_cast<BYTE>(size));
    out.push_back(static_cast<BYTE>(size));
    out.insert(out.end(), {0, 0});
    PutWord(&out, 1);
    // The entry leaves the bit count at 0, so the count the tests expect has to come from the
    // image data itself.
    PutWord(&out, 0);
    PutDword(&out, static_cast<std::uint32_t>(image.size()));
    PutDword(&out, offset);
    offset += static_cast<std::uint32_t>(image.size());
  }
  // The images must follow in the order of their entries, because the offsets were added up in
  // that order.
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

TEST(IconFileTest, EveryFormatGivesThePictureWithATransparentRing) {
  struct Case {
    const char* name;
    Bytes image;
    int bitCount;
    int insideAlpha;
  };
  const Case cases[] = {
      {"4-bit", BitmapImage(16, 4), 4, 255},
      {"8-bit", BitmapImage(16, 8), 8, 255},
      {"24-bit with mask", BitmapImage(16, 24), 24, 255},
      {"32-bit with alpha", BitmapImage(16, 32, true, true), 32, 0x80},
      {"32-bit, alpha all zero", BitmapImage(16, 32), 32, 255},
      {"32-bit without mask", BitmapImage(16, 32, false, true), 32, 0x80},
      {"PNG", PngImage(16), 32, 255},
  };
  for (const Case& c : cases) {
    Bytes file = IconFile({c.image}, 16);
    std::vector<IconImage> images = ReadIconFile(file.data(), file.size());
    // Stops here on a wrong count, since the checks below use the first image.
    ASSERT_EQ(images.size(), 1u) << c.name;
    const IconImage& icon = images[0];
    EXPECT_EQ(icon.width, 16) << c.name;
    EXPECT_EQ(icon.height, 16) << c.name;
    EXPECT_EQ(icon.bitCount, c.bitCount) << c.name;
    EXPECT_EQ(qAlpha(icon.image.pixel(0, 0)), 0) << c.name;
    EXPECT_EQ(qAlpha(icon.image.pixel(15, 7)), 0) << c.name;
    QRgb inside = icon.image.pixel(8, 3);  // not symmetric: catches a flipped image
    // Alpha in the pixels is kept as 0x80. Where only the mask decides, the inside must be fully
    // opaque.
    EXPECT_EQ(qAlpha(inside), c.insideAlpha) << c.name;
    EXPECT_EQ(qRed(inside), 255) << c.name;
    EXPECT_EQ(qGreen(inside), 0) << c.name;
  }
}

TEST(IconFileTest, MalformedFilesAndEntriesAreLeftOut) {
  Bytes good = BitmapImage(16, 24);
  // 100 bytes hold the 40-byte header and 60 of the 768 pixel bytes a 16-pixel image has at 24
  // bits. The next one is the header with no pixels at all.
  Bytes truncated(good.begin(), good.begin() + 100);
  Bytes header(good.begin(), good.begin() + 40);
  header[14] = 7;  // bit count no reader knows
  Bytes badCount = IconFile({good}, 16);
  badCount[4] = 200;  // more entries than the file holds
  Bytes notIcon = IconFile({good}, 16);
  notIcon[2] = 2;  // a cursor file

  // The damaged images stand before and after the good one, so a bad entry must be skipped without
  // ending the reading. A wrong count or file type, in contrast, rejects the whole file.
  Bytes mixed = IconFile({truncated, good, header}, 16);
  EXPECT_EQ(ReadIconFile(mixed.data(), mixed.size()).size(), 1u);
  EXPECT_TRUE(ReadIconFile(badCount.data(), badCount.size()).empty());
  EXPECT_TRUE(ReadIconFile(notIcon.data(), notIcon.size()).empty());
  // Three bytes are fewer than the 6-byte file header.
  EXPECT_TRUE(ReadIconFile(good.data(), 3).empty());
  EXPECT_TRUE(ReadIconFile(nullptr, 0).empty());
  // An entry that points past the end of the file.
  Bytes pastEnd = IconFile({good}, 16);
  // Bytes 18 and 19 are the low half of the first entry's offset, at 6 + 12. They turn 22 into
  // 65535, far past the end of this small file.
  pastEnd[18] = 0xFF;
  pastEnd[19] = 0xFF;
  EXPECT_TRUE(ReadIconFile(pastEnd.data(), pastEnd.size()).empty());
}

TEST(IconFileTest, TheApplicationIconGroupHasNineImagesWithTransparentCorners) {
  QFile file(QStringLiteral(TARNWICK_SOURCE_DIR "/res/icon/tarnwick.ico"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray data = file.readAll();
  std::vector<IconImage> images =
      ReadIconFile(reinterpret_cast<const BYTE*>(data.constData()), static_cast<std::size_t>(data.size()));
  ASSERT_EQ(images.size(), 9u);
  std::vector<std::pair<int, int>> found;
  for (const IconImage& image : images) {
    found.emplace_back(image.width, image.bitCount);
    EXPECT_EQ(qAlpha(image.image.pixel(0, 0)), 0) << image.width << "/" << image.bitCount;
    EXPECT_EQ(qAlpha(image.image.pixel(image.width / 2, image.height / 2)), 255);
  }
  // Sorted by width and then bit count, so the check does not depend on the order of the images in
  // the file.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{
                       {16, 4}, {16, 8}, {16, 24}, {32, 4}, {32, 8}, {32, 24}, {48, 4}, {48, 8}, {48, 24}}));
  int best = BestIconImage(images, 32);
  // The result is an index that may be negative, so it is checked before use. Of the three images
  // 32 pixels wide, the one with the most colours is expected.
  ASSERT_GE(best, 0);
  EXPECT_EQ(images[static_cast<std::size_t>(best)].width, 32);
  EXPECT_EQ(images[static_cast<std::size_t>(best)].bitCount, 24);
}

}  // namespace
}  // namespace tarnwick::dialogs
