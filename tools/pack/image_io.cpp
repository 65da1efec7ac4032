/*
 * Encodes a canvas into a byte vector in memory, through libpng or libwebp. Both libraries are
 * driven through C structs that are released by hand on each failure path shown before an
 * ImageError is thrown. PNG errors arrive by a long jump back into encode_png(), WebP errors as
 * return values.
 */
#include "image_io.h"

#include <png.h>
#include <webp/encode.h>

#include <csetjmp>
#include <string>

namespace kelvarin::pack {

namespace {

// libpng delivers its output in chunks; the io pointer is the vector that encode_png() registered.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Must exist although there is nothing to flush: given a null flush function, libpng may use its
// default, which treats the io pointer as a FILE.
void flush_nothing(png_structp) {}

// libpng requires that an error handler never returns, so the text is saved first and control then
// jumps to the setjmp in encode_png().
[[noreturn]] void raise_png_error(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message ? message : "libpng error";
  png_longjmp(png, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

}  // namespace

std::vector<std::uint8_t> encode_png(const Canvas& canvas, const PngOptions& options) {
  std::vector<std::uint8_t> out;
  std::string error;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, raise_png_error, ignore_png_warning);
  if (!png) throw ImageError("png_create_write_struct failed");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw ImageError("png_create_info_struct failed");
  }
  // Constructed before setjmp, so a long jump cannot skip over its construction and its destructor
  // still runs when the exception leaves.
  std::vector<png_const_bytep> rows(static_cast<std::size_t>(canvas.height()));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw ImageError("PNG encoding failed: " + error);
  }
  png_set_write_fn(png, &out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()), static_cast<png_uint_32>(canvas.height()),
               8, canvas.channels() == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, options.zlib_level);
  if (options.fast_filter) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  // The rows point into the canvas, so no pixels are copied.
  for (int y = 0; y < canvas.height(); ++y) rows[static_cast<std::size_t>(y)] = canvas.row(y);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> encode_webp(const Canvas& canvas, float quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw ImageError("libwebp version mismatch");
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw ImageError("libwebp version mismatch");
  bool alpha = canvas.channels() == 4;
  // Lossless mode ignores the caller's quality: there the setting controls compression effort, not
  // fidelity.
  config.lossless = alpha ? 1 : 0;
  config.quality = alpha ? 70 : quality;
  config.method = alpha ? 3 : 2;
  config.thread_level = 0;  // keeps the output byte-identical from run to run
  // Chosen before the import, which converts the pixels to ARGB for the lossless coder or to YUV
  // for the lossy one.
  picture.use_argb = alpha ? 1 : 0;
  picture.width = canvas.width();
  picture.height = canvas.height();
  const int stride = static_cast<int>(canvas.stride());
  int imported = alpha ? WebPPictureImportRGBA(&picture, canvas.pixels().data(), stride)
                       : WebPPictureImportRGB(&picture, canvas.pixels().data(), stride);
  if (!imported) {
    WebPPictureFree(&picture);
    throw ImageError("WebP import failed (out of memory?)");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  int ok = WebPEncode(&config, &picture);
  // Freed before the result is checked, so success and failure share this release.
  WebPPictureFree(&picture);
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    throw ImageError("WebP encoding failed, error " + std::to_string(picture.error_code));
  }
  // The writer's buffer belongs to libwebp, so it is copied out before being cleared.
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace kelvarin::pack
