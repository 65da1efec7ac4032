// Map images read row by row: PNG streamed through libpng (an interlaced PNG or a WebP is decoded whole,
// since neither can be read in rows), always as 8-bit RGB or RGBA.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/file_read.h"
#include "core/result.h"

namespace kelvarin::pyramid {

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 3 or 4
};

// A map image as the pack lookup opened it: read through that descriptor only (never reopened by path),
// with positioned reads, so several readers may share it.
struct ImageFile {
  std::filesystem::path path;  // for messages
  SharedFile file;
};

// An interlaced PNG or a WebP cannot be read in rows and is decoded whole: above these it is refused
// (probe_image gives nothing, open_image an Error), so that no header can size a build's memory.
inline constexpr std::uint64_t kMaxWholePixels = std::uint64_t{1} << 26;      // 64 Mpx: 8192 × 8192
inline constexpr std::uint64_t kMaxWebpFileBytes = std::uint64_t{64} << 20;  // 64 MiB

// The size from the file's first bytes, without decoding; nothing for a file that is not a PNG or WebP,
// or one decoded whole beyond the bounds above.
std::optional<ImageInfo> probe_image(const ImageFile& image);

class RowReader {
 public:
  virtual ~RowReader() = default;
  const ImageInfo& info() const { return info_; }
  // Fills the next row (width * channels bytes); an Error for a damaged file.
  virtual Result<bool> read_row(std::uint8_t* row) = 0;
  // Starts again from the first row when the whole image is held (WebP, interlaced PNG); false when the
  // file must be opened again (a streamed PNG). Harmless before the first row.
  virtual bool rewind() { return false; }

 protected:
  ImageInfo info_;
};

Result<std::unique_ptr<RowReader>> open_image(const ImageFile& image);

}  // namespace kelvarin::pyramid
