#include "core/read_pack_json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/pack_format.h"
#include "core/pack_store.h"
#include "core/shared_buffer.h"
#include "core/utf8.h"

namespace kelvarin {

namespace {

using pack_format::kMaxDocumentBytes;

std::optional<Error> too_large(std::uintmax_t size) {
  if (size <= kMaxDocumentBytes) return std::nullopt;
  return Error{"读取失败: 文件过大 (" + std::to_string(size) + " 字节, 上限 " +
               std::to_string(kMaxDocumentBytes) + " 字节)"};
}

}  // namespace

Result<std::string> read_pack_json(const PackRoots& roots, std::string_view /*pack*/, std::string_view rel_path) {
  const auto found = find_pack_file(roots, rel_path);
  if (!found) {
    return Error{"未找到文件: " + std::string(rel_path) + " (data_dir=" + roots.data_dir.string() + ")"};
  }
  // The size of the file that was opened beneath its root, never of what the name now leads to.
  if (const auto size = size_of(*found)) {
    if (auto error = too_large(size.value())) return std::move(*error);
  }
  auto read = read_file_to_string(*found);
  if (!read) return Error{"读取失败: " + read.error()};
  std::string text = std::move(read).value();
  // The file may have grown since it was measured.
  if (auto error = too_large(text.size())) return std::move(*error);
  if (const auto bad = validate_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
    return Error{"UTF-8 解码失败: " + bad->describe()};
  }
  return text;
}

}  // namespace kelvarin
