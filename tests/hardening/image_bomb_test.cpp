// Map images whose headers claim far more than they hold: the pyramid builder's memory stays bounded
// whatever the header says (an interlaced PNG or a WebP, decoded whole, is refused above 64 Mpx).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "peak_memory.h"
#include "core/pyramid/pyramid_service.h"
#include "sanitized.h"
#include "temp_tree.h"

namespace kelvarin {
namespace {

using hardening::TempTree;

constexpr std::uint64_t kMiB = 1ull << 20;

// Computes the CRC-32 that ends each PNG chunk, bit by bit and low bit first, starting from all
// ones and complementing the result. A chunk with a wrong checksum could be turned down for that
// instead of for its size.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (const char c : bytes) {
    // Without the cast, a byte above 0x7f could be sign-extended and flip the upper 24 bits of crc
    // too.
    crc ^= static_cast<unsigned char>(c);
    // 0u minus the low bit is a mask of all ones or zero, so the polynomial is applied only when a
    // 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores integers high byte first: 65536 becomes 00 01 00 00.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The length field counts data alone while the checksum covers type and data, so a chunk is 12
// bytes longer than its data.
std::string chunk(std::string_view type, std::string_view data) {
  const std::string body = std::string(type) + std::string(data);
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32_of(body));
}

// A PNG of a header, the first bytes of a zlib stream and an end: 69 bytes whatever size it claims.
std::string png_bomb(std::uint32_t width, std::uint32_t height, bool rgba, bool interlaced) {
  std::string ihdr = be32(width) + be32(height);
  // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), default compression and filter, then the
  // interlace flag.
  ihdr += {8, static_cast<char>(rgba ? 6 : 2), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
  // 8 signature bytes and chunks of 25, 24 and 12 give the 69. The explicit length for the IDAT
  // data keeps its zero bytes, where a C string would end at the first.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x01\x00\x00\x00\xff\xff\x00\x00\x00\x00\x00", 12)) +
         chunk("IEND", "");
}

// A lossless WebP's header alone.
std::string webp_bomb(std::uint32_t width, std::uint32_t height) {
  // Each side is stored less one in 14 bits, width lowest, so sides must be 1 to 16384; bit 28 is
  // the alpha flag.
  const std::uint32_t bits = (width - 1) | (height - 1) << 14 | 1u << 28;
  std::string vp8l = {0x2f, static_cast<char>(bits), static_cast<char>(bits >> 8),
                      static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
  // Pads the payload to 32 bytes, an even size, so RIFF needs no padding byte after it.
  vp8l += std::string(27, '\0');
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const std::string body =
      "WEBP" + std::string("VP8L") + le32(static_cast<std::uint32_t>(vp8l.size())) + vp8l;
  // The RIFF size leaves out its own 8-byte header: 44 for a file of 52 bytes.
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// 8192 x 8192 is exactly 64 Mpx and is accepted; 8193 x 8192 is one column over and is refused.
TEST(ImageBomb, NoHeaderSizesTheBuildersMemory) {
  if (KELVARIN_SANITIZED) GTEST_SKIP() << "memory figures mean nothing under sanitizers";
  TempTree tree;
  tree.mkdir("pack/map");
  const struct {
    const char* rel;
    std::string bytes;
    const char* state;  // the first answer
  } cases[] = {
      {"map/laced-65536.png", png_bomb(65536, 65536, true, true), "none"},
      {"map/laced-20000.png", png_bomb(20000, 20000, true, true), "none"},
      {"map/laced-8193.png", png_bomb(8193, 8192, false, true), "none"},
      {"map/lossless-16383.webp", webp_bomb(16383, 16383), "none"},
      // Within the bound: decoded whole into 256 MiB, then found damaged.
      {"map/laced-8192.png", png_bomb(8192, 8192, true, true), "building"},
      // Streamed in rows: bounded as it is.
      {"map/plain-40000.png", png_bomb(40000, 40000, true, false), "building"},
  };
  ASSERT_EQ(cases[0].bytes.size(), 69u);
  for (const auto& c : cases) tree.write("pack/" + std::string(c.rel), c.bytes);

  // Reset only after the files are written, so that making them does not count.
  if (!hardening::reset_peak_resident()) GTEST_SKIP() << "the kernel does not reset the peak resident size";
  const std::uint64_t baseline = hardening::peak_resident_bytes().value_or(0);
  {
    pyramid::PyramidOptions options;
    options.cache_dir = tree.at("cache/tiles");
    // The callback holds tree by reference, so tree is declared first and outlives the service.
    pyramid::PyramidService service(options,
                                    [&tree](std::string_view rel) -> std::optional<pyramid::ImageFile> {
                                      const auto path = tree.at("pack/" + std::string(rel));
                                      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                                      if (fd < 0) return std::nullopt;
                                      return pyramid::ImageFile{path, std::make_shared<const OpenFile>(fd)};
                                    });
    for (const auto& c : cases) {
      const std::string first = service.request(c.rel);
      EXPECT_NE(first.find(std::string("\"state\":\"") + c.state + "\""), std::string::npos)
          << c.rel << ": " << first;
      // The reason tells a refusal from other answers of "none", such as one for a damaged image.
      if (std::string_view(c.state) == "none") {
        EXPECT_NE(first.find("\"reason\":\"unsupported\""), std::string::npos) << c.rel << ": " << first;
      }
      // Waiting lets the build fail before the second request, and keeps one case's memory from
      // adding to the next.
      service.wait_idle();
      const std::string then = service.request(c.rel);
      EXPECT_NE(then.find("\"state\":\"none\""), std::string::npos) << c.rel << ": " << then;
    }
  }
  const std::uint64_t growth = hardening::peak_resident_bytes().value_or(0) - baseline;
  RecordProperty("peak_growth_mib", static_cast<int>(growth / kMiB));
  // The peak outlasts the service's release of memory. Held whole as RGBA, the 20000-pixel square
  // would take about 1526 MiB and the 40000 one about 6104, while the permitted 256 MiB fits. The
  // 8193 case would fit too, so only its state check catches it.
  EXPECT_LT(growth, 700 * kMiB);
}

}  // namespace
}  // namespace kelvarin
