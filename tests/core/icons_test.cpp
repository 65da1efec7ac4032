// The icon images drawn at build time.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace kelvarin {
namespace {

struct PngInfo {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int colour_type = 0, bit_depth = 0;
  bool opaque_centre = false, transparent_or_edge_corner = false;
};

// Decodes one file through libpng's simplified API; a failure at either stage returns early with
// ok still false, so callers must test ok before the other fields.
PngInfo read_png(const std::string& path) {
  PngInfo info;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return info;
  // Chosen before the buffer is sized, because PNG_IMAGE_SIZE depends on the format; libpng then
  // converts to four 8-bit channels per pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return info;
  info.ok = true;
  info.width = image.width;
  info.height = image.height;
  // Byte offset of the middle pixel; for a 16 by 16 image it is (8 * 16 + 8) * 4 = 544, with its
  // alpha at 547.
  const std::size_t centre = (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 4;
  info.opaque_centre = pixels[centre + 3] == 255;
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

}  // namespace
}  // namespace kelvarin
