// Generated images for the pyramid tests: PNG and WebP writers, a WebP reader, and a reference pyramid.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/pyramid/image_reader.h"

namespace kelvarin::testing {

// Opens path the way the pack lookup does; nothing when it cannot be opened.
inline std::optional<pyramid::ImageFile> open_image_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  return pyramid::ImageFile{path, std::make_shared<const OpenFile>(fd)};
}

// data holds width * height * channels bytes, with 3 channels for RGB or 4 for RGBA. The functions
// below rely on that size and do not check it.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;
  std::vector<std::uint8_t> data;  // rows without padding

  // Points at the first channel of a pixel, without a bounds check. With width 10 and 3 channels,
  // x = 2 and y = 1 give (10 + 2) * 3 = 36. Widening y first keeps the product from overflowing 32
  // bits.
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return data.data() + (std::size_t{y} * width + x) * channels;
  }
};

// A pattern with detail in every pixel, different per seed, so a wrong pixel anywhere shows.
inline Pixels pattern_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                            std::uint32_t seed = 1) {
  Pixels image{width, height, channels, std::vector<std::uint8_t>(std::size_t{width} * height * channels)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.data.data() + (std::size_t{y} * width + x) * channels;
      // The casts keep the low eight bits, so the values wrap round at 256. The seed changes the
      // first two channels; the third depends on position alone.
      p[0] = static_cast<std::uint8_t>(x * 7 + y * 3 + seed * 40);
      p[1] = static_cast<std::uint8_t>((x ^ y) * 5 + seed);
      p[2] = static_cast<std::uint8_t>(y * 11 + (x >> 2));
      // Alpha runs from 192 to 255 and never reaches 0. That matters for WebP, whose lossless
      // encoder may by default change the colour of fully transparent pixels.
      if (channels == 4) p[3] = static_cast<std::uint8_t>(255 - (x + y) % 64);
    }
  }
  return image;
}

inline void write_png(const std::filesystem::path& path, const Pixels& image, bool interlaced = false) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  // Level 1 favours speed over file size; PNG compression is lossless, so the pixels are the same
  // at any level.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, image.width, image.height, 8, image.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // The rows point into image.data and nothing is copied. The cast is there because libpng's row
    // type is not const.
    rows[y] = const_cast<png_bytep>(image.data.data() + std::size_t{y} * image.width * image.channels);
  }
  png_set_rows(png, info, rows.data());
  // Writes the header, the rows and the end in one call, so the header fields and row pointers
  // must be set before it.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Encodes without loss, so a test can compare decoded pixels exactly and needs no tolerance.
inline void write_webp(const std::filesystem::path& path, const Pixels& image) {
  std::uint8_t* out = nullptr;
  // Bytes from one row to the next; the rows have no padding, so this is just the row's own
  // length.
  const int stride = static_cast<int>(image.width * image.channels);
  const std::size_t size =
      image.channels == 4
          ? WebPEncodeLosslessRGBA(image.data.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                   stride, &out)
          : WebPEncodeLosslessRGB(image.data.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                  stride, &out);
  std::filesystem::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(out, 1, size, file);
  std::fclose(file);
  // libwebp allocated this buffer, so it has to be released with libwebp's own function.
  WebPFree(out);
}

// Decodes a tile into the given channel count; width 0 when it is not a WebP.
inline Pixels decode_webp(std::string_view bytes, std::uint32_t channels) {
  int width = 0;
  int height = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint8_t* pixels = channels == 4 ? WebPDecodeRGBA(data, bytes.size(), &width, &height)
                                       : WebPDecodeRGB(data, bytes.size(), &width, &height);
  // The decoder returns null for bytes it cannot decode, and the empty Pixels reports that as
  // width 0.
  if (!pixels) return {};
  Pixels image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), channels, {}};
  // The pixels are copied into the vector first, so the decoder's buffer can be freed right after.
  image.data.assign(pixels, pixels + std::size_t{image.width} * image.height * channels);
  WebPFree(pixels);
  return image;
}

// The next level down, computed the plain way: each pixel the rounded mean of the 2 × 2 block under
// it, a missing right column or bottom row replaced by the one beside it.
inline Pixels half_size(const Pixels& image) {
  // Odd sizes round up, so 5 becomes 3 and 1 stays 1; no column or row is lost.
  Pixels out{(image.width + 1) / 2, (image.height + 1) / 2, image.channels, {}};
  out.data.resize(std::size_t{out.width} * out.height * out.channels);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t x0 = 2 * x, y0 = 2 * y;
      // For a width of 5, the last output column has x0 = 4 and x1 = min(5, 4) = 4, so that source
      // column counts twice.
      const std::uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
      for (std::uint32_t c = 0; c < image.channels; ++c) {
        const unsigned sum = image.at(x0, y0)[c] + image.at(x1, y0)[c] + image.at(x0, y1)[c] + image.at(x1, y1)[c];
        // Adding 2 rounds to the nearest value, with halves going up: a sum of 6 gives 8 / 4 = 2.
        // The largest sum, 4 * 255 = 1020, gives 255, so the result fits in a byte.
        out.data[(std::size_t{y} * out.width + x) * out.channels + c] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  return out;
}

// The part of image under a rectangle.
inline Pixels crop(const Pixels& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  // The rectangle must lie wholly inside the image, since nothing here clips it. data starts empty
  // and grows by one row per step.
  Pixels out{width, height, image.channels, {}};
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* from = image.at(x, y + row);
    out.data.insert(out.data.end(), from, from + std::size_t{width} * image.channels);
  }
  return out;
}

}  // namespace kelvarin::testing
