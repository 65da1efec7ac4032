#include "read_pack_json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "pack_format.h"
#include "pack_store.h"
#include "shared_buffer.h"
#include "utf8.h"

namespace kelvarin {

namespace {

using pack_format::kMaxDocumentBytes;

std::optional<Error> too_large(std::uintmax_t size) {
  if (size <= kMaxDocumentBytes) return std::nullopt;
  return Error{"读取失败: 文件过大 (" + std::to_string(size) + " 字节, 上限 " +
               std::to_string(kMaxDocumentBytes) + " 字节)"};
}

}  // namespace

Result<std::string> read_pack_json(const AppState& state, std::string_view /*pack*/, std::string_view rel_path) {
  const auto found = find_pack_file(state, rel_path);
  if (!found) {
    return Error{"未找到文件: " + std::string(rel_path) + " (data_dir=" + state.data_dir.string() + ")"};
  }
  // The size of the file that was opened beneath its root, never of what the name now leads to.
  std::uint64_t size = 0;
  if (!size_of(*found, size)) {
    if (auto error = too_large(size)) return std::move(*error);
  }
  std::string text;
  if (const auto error = read_file_to_string(*found, text)) return Error{"读取失败: " + error.message()};
  // The file may have grown since it was measured.
  if (auto error = too_large(text.size())) return std::move(*error);
  if (const auto bad = validate_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
    return Error{"UTF-8 解码失败: " + bad->describe()};
  }
  return text;
}

}  // namespace kelvarin
