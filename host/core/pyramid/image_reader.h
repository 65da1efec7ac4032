// Map images read row by row: PNG streamed through libpng (an interlaced PNG or a WebP is decoded whole,
// since neither can be read in rows), always as 8-bit RGB or RGBA.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "result.h"

namespace kelvarin::pyramid {

struct ImageInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 3 or 4
};

// The size from the file's first bytes, without decoding; nothing for a file that is not a PNG or WebP.
std::optional<ImageInfo> probe_image(const std::filesystem::path& path);

class RowReader {
 public:
  virtual ~RowReader() = default;
  const ImageInfo& info() const { return info_; }
  // Fills the next row (width * channels bytes); an Error for a damaged file.
  virtual Result<bool> read_row(std::uint8_t* row) = 0;

 protected:
  ImageInfo info_;
};

Result<std::unique_ptr<RowReader>> open_image(const std::filesystem::path& path);

}  // namespace kelvarin::pyramid
