/*
 * Encodes pixels as lossless WebP and protects stored bytes with a trailer of checksum and magic.
 * encode_tile yields the bare body, with_trailer appends the trailer, and checked_body_length
 * recomputes the checksum to tell whether stored bytes are intact. The last two must agree on the
 * trailer's layout and byte order.
 */
#include "core/pyramid/tile_codec.h"

#include <webp/encode.h>
#include <zlib.h>

#include <memory>

namespace kelvarin::pyramid {

namespace {

std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Frees the picture on every later return of encode_tile. It must be made after WebPPictureInit,
// since freeing reads the struct's fields.
struct PictureGuard {
  WebPPicture* picture;
  ~PictureGuard() { WebPPictureFree(picture); }
};
struct WriterGuard {
  WebPMemoryWriter* writer;
  ~WriterGuard() { WebPMemoryWriterClear(writer); }
};

}  // namespace

Result<std::string> encode_tile(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                std::size_t stride, std::uint32_t channels) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return Error{"libwebp version mismatch"};
  config.lossless = 1;
  config.method = 0;
  config.quality = 0;  // in lossless mode: the least effort
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return Error{"libwebp version mismatch"};
  PictureGuard picture_guard{&picture};
  // Set before the import, which chooses ARGB or YUV storage by it; YUV would lose colour detail.
  picture.use_argb = 1;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  const int stride_int = static_cast<int>(stride);
  const bool imported = channels == 4 ? WebPPictureImportRGBA(&picture, pixels, stride_int)
                                      : WebPPictureImportRGB(&picture, pixels, stride_int);
  if (!imported) return Error{"out of memory importing a tile"};
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  WriterGuard writer_guard{&writer};
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture)) {
    return Error{"WebP encoding failed (" + std::to_string(picture.error_code) + ")"};
  }
  // The bytes are copied into the string before writer_guard frees the buffer.
  return std::string(reinterpret_cast<const char*>(writer.mem), writer.size);
}

std::string with_trailer(std::string body, std::string_view magic) {
  const std::uint32_t crc = crc_of(body);
  // Lowest byte first: a checksum of 0x11223344 is stored as 44 33 22 11.
  for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<char>((crc >> shift) & 0xff));
  body.append(magic);
  return body;
}

std::optional<std::size_t> checked_body_length(std::string_view stored, std::string_view magic) {
  // The magic has to be four bytes long, or nothing matches. The size test comes first, so the
  // subtractions cannot wrap.
  if (stored.size() < kTrailerSize || stored.substr(stored.size() - 4) != magic) return std::nullopt;
  const std::size_t length = stored.size() - kTrailerSize;
  std::uint32_t crc = 0;
  // The cast to unsigned char keeps a byte such as 0xf0 from being taken as negative where char is
  // signed.
  for (int i = 0; i < 4; ++i) crc |= std::uint32_t{static_cast<unsigned char>(stored[length + i])} << (8 * i);
  if (crc != crc_of(stored.substr(0, length))) return std::nullopt;
  return length;
}

}  // namespace kelvarin::pyramid
