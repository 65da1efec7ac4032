// Encoding pictures as PNG (libpng) and WebP (libwebp).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "canvas.h"

namespace kelvarin::pack {

struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PngOptions {
  int zlib_level = 6;
  // One cheap filter for every row instead of libpng's trial of all five: much faster on huge pictures.
  bool fast_filter = false;
};

std::vector<std::uint8_t> encode_png(const Canvas& canvas, const PngOptions& options = {});
// Lossy for opaque pictures, lossless for ones with transparency.
std::vector<std::uint8_t> encode_webp(const Canvas& canvas, float quality = 82);

}  // namespace kelvarin::pack
