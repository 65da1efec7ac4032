// Map images as the pyramid builder reads them: any bytes named .png or .webp either fail with an Error
// or give exactly height rows of width * channels bytes; nothing crashes, hangs or reads out of bounds.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "core/pyramid/image_reader.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path file = fs::temp_directory_path() / ("kelvarin-fuzz-image-" + std::to_string(::getpid()));
  std::FILE* out = std::fopen(file.c_str(), "wb");
  FUZZ_CHECK(out != nullptr, "cannot write %s", file.c_str());
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "cannot open %s", file.c_str());
  const kelvarin::pyramid::ImageFile image{file, std::make_shared<const kelvarin::OpenFile>(fd)};
  const auto probed = kelvarin::pyramid::probe_image(image);
  auto opened = kelvarin::pyramid::open_image(image);
  if (!opened) return 0;
  kelvarin::pyramid::RowReader& reader = *opened.value();
  const auto info = reader.info();
  FUZZ_CHECK(info.channels == 3 || info.channels == 4, "%u channels", info.channels);
  FUZZ_CHECK(probed && probed->width == info.width && probed->height == info.height,
             "the header's size differs from the decoder's %ux%u", info.width, info.height);
  // Rows only for images the fuzzer can afford; the size limits are the reader's own business.
  if (std::uint64_t{info.width} * info.height > (std::uint64_t{1} << 22)) return 0;
  std::vector<std::uint8_t> row(std::size_t{info.width} * info.channels);
  for (std::uint32_t y = 0; y < info.height; ++y) {
    if (!reader.read_row(row.data())) return 0;
  }
  FUZZ_CHECK(!reader.read_row(row.data()), "a row past the last one was read");
  return 0;
}
