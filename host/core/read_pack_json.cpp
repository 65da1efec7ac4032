#include "read_pack_json.h"

#include "pack_store.h"
#include "shared_buffer.h"
#include "utf8.h"

namespace kelvarin {

Result<std::string> read_pack_json(const AppState& state, std::string_view /*pack*/, std::string_view rel_path) {
  const auto found = find_pack_file(state, rel_path);
  if (!found) {
    return Error{"未找到文件: " + std::string(rel_path) + " (data_dir=" + state.data_dir.string() + ")"};
  }
  std::string text;
  if (const auto error = read_file_to_string(*found, text)) return Error{"读取失败: " + error.message()};
  if (const auto bad = validate_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
    return Error{"UTF-8 解码失败: " + bad->describe()};
  }
  return text;
}

}  // namespace kelvarin
