#include "core/content_type.h"

#include <cstring>

namespace kelvarin {

namespace {

bool bytes_at(const std::uint8_t* data, std::size_t offset, std::string_view expected) {
  return std::memcmp(data + offset, expected.data(), expected.size()) == 0;
}

}  // namespace

std::string_view content_type_for(std::string_view rel_path, const std::uint8_t* data, std::size_t n) {
  if (n >= 12 && bytes_at(data, 0, "RIFF") && bytes_at(data, 8, "WAVE")) return "audio/wav";
  if (n >= 12 && bytes_at(data, 0, "RIFF") && bytes_at(data, 8, "WEBP")) return "image/webp";
  if (n >= 4 && bytes_at(data, 0, "\x89PNG")) return "image/png";
  // NOTE: FF followed by E0..FF is the 11-bit frame sync of an MPEG audio frame header.
  if (n >= 3 && (bytes_at(data, 0, "ID3") || (data[0] == 0xFF && data[1] >= 0xE0))) return "audio/mpeg";
  if (rel_path.find("/data/") != std::string_view::npos) return "application/json; charset=utf-8";
  if (rel_path.find("/bgm/") != std::string_view::npos) return "audio/wav";
  return "application/octet-stream";
}

}  // namespace kelvarin
