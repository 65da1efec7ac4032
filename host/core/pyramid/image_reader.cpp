/*
 * Recognises PNG and WebP files by their first bytes and delivers their pixels as rows of 8-bit
 * RGB or RGBA. probe_image() judges size and channels from the header alone, while open_image()
 * starts a decoder and returns it as a RowReader. A non-interlaced PNG is decoded row by row as
 * the caller asks; an interlaced PNG or a WebP is decoded whole in start() and its rows are copied
 * out afterwards. Header and PNG reads go through read_at() with an explicit offset, so they
 * neither use nor move the descriptor's own position.
 */
#include "core/pyramid/image_reader.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/shared_buffer.h"

namespace kelvarin::pyramid {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kMaxSide = 1u << 16;  // far beyond any map; keeps sizes in 32-bit arithmetic

bool is_webp(const unsigned char* head, std::size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool sane(std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// An image decoded whole is held whole (a lossless WebP twice while it decodes, with its file): at these
// bounds a build grows the host by about 290 MB (interlaced PNG) or 520 MB plus the file (lossless
// WebP), whatever the header claims; a streamed PNG needs only rows.
bool fits_whole(std::uint32_t width, std::uint32_t height) {
  // Widened first: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and pass.
  return std::uint64_t{width} * height <= kMaxWholePixels;
}

bool webp_file_fits(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) <= kMaxWebpFileBytes;
}

// Positioned reads from offset on; a short count only at the end of the file or on an error.
std::size_t read_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// libpng reports errors by longjmp; the message is kept for the Error.
struct PngErrors {
  std::jmp_buf jump;
  std::string message;
};

// Where libpng reads from: the shared descriptor at this reader's own position.
struct PngSource {
  int fd = -1;
  std::uint64_t offset = 0;
};

void png_read_from_source(png_structp png, png_bytep into, png_size_t want) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  const std::size_t got = read_at(source->fd, source->offset, into, want);
  source->offset += got;
  if (got != want) png_error(png, "Read Error");
}

void png_error_to_jump(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  // Copied before the jump, because the text may live in a stack frame that the jump discards.
  errors->message = message ? message : "PNG error";
  std::longjmp(errors->jump, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// libpng keeps pointers to errors_ and source_, so the object must stay at one address from
// start() until it is destroyed.
class PngRows final : public RowReader {
 public:
  // Accepts null pointers, so it also cleans up after a start() that failed halfway.
  ~PngRows() override { png_destroy_read_struct(&png_, &png_info_, nullptr); }

  Status start(const ImageFile& image) {
    file_ = image.file;
    source_.fd = file_->fd();
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, png_error_to_jump, png_ignore_warning);
    if (!png_) return Error{"out of memory"};
    png_info_ = png_create_info_struct(png_);
    if (!png_info_) return Error{"out of memory"};
    // Errors raised by the libpng calls below come back here as a second return from setjmp.
    if (setjmp(errors_.jump)) return Error{errors_.message};
    // Must precede png_read_info(), which applies the limit when it meets IHDR.
    png_set_user_limits(png_, kMaxSide, kMaxSide);
    png_set_read_fn(png_, &source_, png_read_from_source);
    png_read_info(png_, png_info_);
    png_set_expand(png_);  // palette and low bit depths to 8-bit, tRNS to alpha
    png_set_strip_16(png_);
    // With the two steps above, this leaves 3 or 4 channels of 8 bits: a 1-bit grey image with
    // tRNS becomes grey plus alpha, then RGBA.
    png_set_gray_to_rgb(png_);
    interlaced_ = png_get_interlace_type(png_, png_info_) != PNG_INTERLACE_NONE;
    if (interlaced_ && !fits_whole(png_get_image_width(png_, png_info_), png_get_image_height(png_, png_info_))) {
      return Error{"an interlaced PNG above " + std::to_string(kMaxWholePixels >> 20) + " Mpx is not supported"};
    }
    if (interlaced_) png_set_interlace_handling(png_);
    // Brings png_info_ in line with the transforms, so the channel count read below is that of the
    // output rows, not of the file.
    png_read_update_info(png_, png_info_);
    info_.width = png_get_image_width(png_, png_info_);
    info_.height = png_get_image_height(png_, png_info_);
    info_.channels = png_get_channels(png_, png_info_);
    if (info_.channels != 3 && info_.channels != 4) return Error{"unexpected PNG channel count"};
    if (interlaced_) {
      whole_.resize(std::size_t{info_.width} * info_.height * info_.channels);
      row_pointers_.resize(info_.height);
      // stride() works from info_, so this has to follow the assignments above. The pointers lead
      // into whole_, which must not be resized while libpng fills it.
      for (std::uint32_t y = 0; y < info_.height; ++y) row_pointers_[y] = whole_.data() + std::size_t{y} * stride();
      png_read_image(png_, row_pointers_.data());
    }
    return {};
  }

  // A streamed PNG cannot go back, as libpng decodes forwards only; false tells the caller that
  // nothing was reset.
  bool rewind() override {
    if (!interlaced_) return false;
    next_ = 0;
    return true;
  }

  Result<bool> read_row(std::uint8_t* row) override {
    if (next_ >= info_.height) return Error{"read past the last row"};
    if (interlaced_) {
      std::memcpy(row, whole_.data() + std::size_t{next_++} * stride(), stride());
      return true;
    }
    // Set anew for a streamed row: the jump point from start() died when that function returned,
    // and jumping to it would be undefined behaviour.
    if (setjmp(errors_.jump)) return Error{errors_.message};
    png_read_row(png_, row, nullptr);
    ++next_;
    return true;
  }

 private:
  std::size_t stride() const { return std::size_t{info_.width} * info_.channels; }

  // Streamed rows are still read through this file's descriptor after start() has returned.
  SharedFile file_;
  PngSource source_;
  PngErrors errors_;
  png_structp png_ = nullptr;
  png_infop png_info_ = nullptr;
  bool interlaced_ = false;
  // Members, not locals: a libpng error jumps out of start() past any local's destructor.
  std::vector<std::uint8_t> whole_;
  std::vector<png_bytep> row_pointers_;
  std::uint32_t next_ = 0;
};

// Works from pixels_ alone once start() has returned; the compressed bytes are needed only during
// decoding, and rewinding just resets the row counter.
class WebpRows final : public RowReader {
 public:
  ~WebpRows() override { WebPFree(pixels_); }

  Status start(const ImageFile& image) {
    if (!webp_file_fits(image.file->fd())) return Error{"a WebP file above 64 MiB is not supported"};
    auto read = read_whole(image.file->fd());
    if (!read) return read.failure();
    WebPBitstreamFeatures features;
    // Reads only the header, so an outsized image is refused before the decoder allocates its
    // pixels.
    if (WebPGetFeatures(read.value()->data(), read.value()->size(), &features) != VP8_STATUS_OK) {
      return Error{"not a readable WebP"};
    }
    if (!sane(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)) ||
        !fits_whole(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height))) {
      return Error{"WebP size out of range"};
    }
    int width = 0;
    int height = 0;
    // The same alpha flag picks the decoder here and the channel count below; if they differed,
    // the stride in read_row() would be wrong.
    pixels_ = features.has_alpha ? WebPDecodeRGBA(read.value()->data(), read.value()->size(), &width, &height)
                                 : WebPDecodeRGB(read.value()->data(), read.value()->size(), &width, &height);
    if (!pixels_) return Error{"damaged WebP"};
    info_ = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
             features.has_alpha ? 4u : 3u};
    return {};
  }

  bool rewind() override {
    next_ = 0;
    return true;
  }

  Result<bool> read_row(std::uint8_t* row) override {
    if (next_ >= info_.height) return Error{"read past the last row"};
    const std::size_t stride = std::size_t{info_.width} * info_.channels;
    std::memcpy(row, pixels_ + stride * next_++, stride);
    return true;
  }

 private:
  std::uint8_t* pixels_ = nullptr;
  std::uint32_t next_ = 0;
};

}  // namespace

std::optional<ImageInfo> probe_image(const ImageFile& image) {
  if (!image.file) return std::nullopt;
  unsigned char head[64] = {};
  const std::size_t got = read_at(image.file->fd(), 0, head, sizeof head);
  // After the 8 signature bytes come a 4-byte length and the chunk type at 12, then the width at
  // 16 and the height at 20, which is why 24 bytes are the least needed.
  if (got >= 24 && std::memcmp(head, kPngSignature, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    // PNG stores numbers high byte first: 00 00 04 00 gives 1024.
    auto be32 = [&](int at) {
      return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
             std::uint32_t{head[at + 2]} << 8 | head[at + 3];
    };
    const std::uint32_t width = be32(16);
    const std::uint32_t height = be32(20);
    const std::uint8_t colour = head[25];
    const bool interlaced = got >= 29 && head[28] != 0;
    if (!sane(width, height) || (interlaced && !fits_whole(width, height))) return std::nullopt;
    // The bit of value 4 in the colour type means an alpha channel: types 4 and 6 report 4
    // channels, types 0, 2 and 3 report 3.
    return ImageInfo{width, height, (colour & 4) != 0 ? 4u : 3u};
  }
  if (is_webp(head, got)) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(head, got, &features) != VP8_STATUS_OK) return std::nullopt;
    if (!sane(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)) ||
        !fits_whole(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)) ||
        !webp_file_fits(image.file->fd())) {
      return std::nullopt;
    }
    return ImageInfo{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                     features.has_alpha ? 4u : 3u};
  }
  return std::nullopt;
}

Result<std::unique_ptr<RowReader>> open_image(const ImageFile& image) {
  if (!image.file) return Error{"cannot open " + image.path.string()};
  unsigned char head[16] = {};
  const std::size_t got = read_at(image.file->fd(), 0, head, sizeof head);
  // IHDR must come first (libpng lets unknown chunks pass before it); probe_image relies on that too.
  if (got >= 16 && std::memcmp(head, kPngSignature, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    auto reader = std::make_unique<PngRows>();
    auto started = reader->start(image);
    // On failure the reader is destroyed here, and its destructor frees whatever start() had
    // created.
    if (!started) return Error{started.error()};
    return std::unique_ptr<RowReader>(std::move(reader));
  }
  if (is_webp(head, got)) {
    auto reader = std::make_unique<WebpRows>();
    auto started = reader->start(image);
    if (!started) return Error{started.error()};
    return std::unique_ptr<RowReader>(std::move(reader));
  }
  return Error{"not a PNG or WebP image"};
}

}  // namespace kelvarin::pyramid
