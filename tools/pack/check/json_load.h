// Reads one pack document the way the host and the page would: whole, strictly UTF-8, then JSON, with the
// nesting bounded so that hostile input cannot exhaust the stack or memory.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kelvarin::pack {

struct LoadedDocument {
  enum class Status { Ok, Missing, Unreadable, TooLarge, NotUtf8, BadJson };
  Status status = Status::Missing;
  std::string message;  // what went wrong, with its position
  bool byte_order_mark = false;
  nlohmann::json value;
};

constexpr std::size_t kMaxNesting = 64;

LoadedDocument load_document(const std::filesystem::path& path);
// The JSON step alone, on text already read (for tests and for the loader).
LoadedDocument parse_document(const std::string& text, std::size_t max_nesting = kMaxNesting);

}  // namespace kelvarin::pack
