// Tiles as bytes: lossless WebP at the fastest effort, and the checksum trailer every stored file ends
// with. In WebKitGTK it decodes within ~10 % of PNG at deflate level 1 either way (content decides) and is
// 35-40 % smaller on textured art, which the scheme carries at ~5 ms of main-thread CPU per MiB; lossless
// keeps level 0 identical to the single image. See bench/README.md, "Map pyramids".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelvarin::pyramid {

inline constexpr std::size_t kTrailerSize = 8;  // CRC-32 (little-endian) of the body, then a magic

// pixels: rows of width * channels bytes (channels 3 or 4), `stride` bytes apart.
Result<std::string> encode_tile(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                std::size_t stride, std::uint32_t channels);

// body followed by its trailer.
std::string with_trailer(std::string body, std::string_view magic);

// The body's length when the stored bytes end in a trailer that matches them; nothing when damaged.
std::optional<std::size_t> checked_body_length(std::string_view stored, std::string_view magic);

inline constexpr std::string_view kTileMagic = "QZT1";
inline constexpr std::string_view kIndexMagic = "QZI1";

}  // namespace kelvarin::pyramid
