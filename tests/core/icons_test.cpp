// The icon images drawn at build time, and the .ico that packs them for Windows.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace kelvarin {
namespace {

// The other fields describe an image only when ok is true; a failed read leaves them at their
// defaults.
struct PngInfo {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int colour_type = 0, bit_depth = 0;
  bool opaque_centre = false, transparent_or_edge_corner = false;
};

PngInfo read_png(const std::string& path) {
  PngInfo info;
  png_image image{};
  // libpng's simplified reader wants a zeroed structure with the version set before its first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return info;
  // Asks libpng to convert whatever the file stores to four bytes per pixel. This has to come
  // before PNG_IMAGE_SIZE, which works out the buffer size from the format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return info;
  info.ok = true;
  info.width = image.width;
  info.height = image.height;
  // Byte index of the middle pixel. For a 16 × 16 image it is (8 * 16 + 8) * 4 = 544, with its
  // alpha at 547.
  const std::size_t centre = (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 4;
  info.opaque_centre = pixels[centre + 3] == 255;
  // Byte 3 is the alpha of the top left pixel, the only corner looked at.
  info.transparent_or_edge_corner = pixels[3] < 255;
  return info;
}

TEST(Icons, EverySizeIsASquareRgbaImage) {
  for (const int size : {16, 24, 32, 48, 64, 256}) {
    const std::string path = KELVARIN_ICON_DIR "/kelvarin-" + std::to_string(size) + ".png";
    const PngInfo png = read_png(path);
    ASSERT_TRUE(png.ok) << path;
    EXPECT_EQ(png.width, static_cast<png_uint_32>(size));
    EXPECT_EQ(png.height, static_cast<png_uint_32>(size));
    EXPECT_TRUE(png.opaque_centre) << path;
    EXPECT_TRUE(png.transparent_or_edge_corner) << path;  // the rounded corner lets the desktop show through
  }
}

TEST(Icons, TheIcoHoldsTheSixPngs) {
  const std::string ico = testing::read_whole(KELVARIN_ICON_DIR "/kelvarin.ico");
  // A 6-byte header and six 16-byte entries take 102 bytes. The test stops here if they are not
  // present, because the reads below use fixed offsets without checking.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  // Little-endian reads. The cast to unsigned char keeps bytes of 0x80 and above from being
  // sign-extended and spilling into the higher bits.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(ico[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(ico[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(u16(0), 0u);
  EXPECT_EQ(u16(2), 1u);  // icon, not cursor
  ASSERT_EQ(u16(4), 6u);
  const unsigned sizes[] = {16, 24, 32, 48, 64, 0};  // 0 stands for 256
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(static_cast<unsigned char>(ico[entry]), sizes[i]);
    EXPECT_EQ(u16(entry + 6), 32u);  // bits per pixel
    const std::size_t length = u32(entry + 8), offset = u32(entry + 12);
    // Stops before the comparison, since compare throws when the offset lies past the end of the
    // string.
    ASSERT_LE(offset + length, ico.size());
    EXPECT_EQ(ico.compare(offset, 8, "\x89PNG\r\n\x1a\n"), 0);
  }
}

}  // namespace
}  // namespace kelvarin
