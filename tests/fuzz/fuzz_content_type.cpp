// content_type_for against its decision table: one of the seven types, content tests before path tests.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/content_type.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kTypes[] = {"audio/wav",
                                       "image/webp",
                                       "image/png",
                                       "audio/mpeg",
                                       "application/json; charset=utf-8",
                                       "audio/wav",
                                       "application/octet-stream"};

// The content steps alone; empty when none of them decides.
std::string_view reference_from_content(const std::uint8_t* b, std::size_t n) {
  auto is = [&](std::size_t at, const char* text) {
    return std::memcmp(b + at, text, std::strlen(text)) == 0;
  };
  if (n >= 12 && is(0, "RIFF") && is(8, "WAVE")) return "audio/wav";
  if (n >= 12 && is(0, "RIFF") && is(8, "WEBP")) return "image/webp";
  if (n >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return "image/png";
  if (n >= 3 && (is(0, "ID3") || (b[0] == 0xFF && b[1] >= 0xE0))) return "audio/mpeg";
  return {};
}

std::string_view reference(std::string_view path, const std::uint8_t* b, std::size_t n) {
  const std::string_view by_content = reference_from_content(b, n);
  if (!by_content.empty()) return by_content;
  if (path.find("/data/") != std::string_view::npos) return "application/json; charset=utf-8";
  if (path.find("/bgm/") != std::string_view::npos) return "audio/wav";
  return "application/octet-stream";
}

}  // namespace

// Input: one byte giving the path's length (mod 64), the path, then the content.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t path_length = std::min<std::size_t>(data[0] % 64, size - 1);
  const std::string path(reinterpret_cast<const char*>(data + 1), path_length);
  const std::size_t n = size - 1 - path_length;
  // A buffer of exactly n bytes, so any read past the content is caught.
  std::unique_ptr<std::uint8_t[]> content(n > 0 ? new std::uint8_t[n] : nullptr);
  if (n > 0) std::memcpy(content.get(), data + 1 + path_length, n);

  const std::string_view got = kelvarin::content_type_for(path, content.get(), n);
  bool known = false;
  for (std::string_view type : kTypes) known |= got == type;
  FUZZ_CHECK(known, "unknown content type \"%.*s\"", static_cast<int>(got.size()), got.data());
  FUZZ_CHECK(got == reference(path, content.get(), n), "path \"%s\", %zu bytes: got \"%.*s\"", path.c_str(),
             n, static_cast<int>(got.size()), got.data());

  // Content that decides its type decides it whatever the path says.
  const std::string_view by_content = reference_from_content(content.get(), n);
  if (!by_content.empty()) {
    for (std::string_view other : {"pack30/data/b_1.enc", "pack60/bgm/m.enc", "x", ""}) {
      FUZZ_CHECK(kelvarin::content_type_for(other, content.get(), n) == by_content,
                 "path \"%.*s\" overrode the content's type", static_cast<int>(other.size()), other.data());
    }
  }
  return 0;
}
