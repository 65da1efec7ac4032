/*
 * Finds the file by its relative path, reads it whole and checks that it is valid UTF-8 before
 * copying it into the result. Each step that fails returns at once with its own message.
 */
#include "read_pack_json.h"

#include "pack_store.h"
#include "shared_buffer.h"
#include "utf8.h"

namespace kelvarin {

CommandResult read_pack_json(const AppState& state, std::string_view /*pack*/, std::string_view rel_path) {
  const auto found = find_pack_file(state, rel_path);
  if (!found) {
    return {false, "未找到文件: " + std::string(rel_path) + " (data_dir=" + state.data_dir.string() + ")"};
  }
  const FileRead read = read_file(*found);
  if (!read.bytes) return {false, "读取失败: " + read.error.message()};
  if (const auto bad = validate_utf8(read.bytes->data(), read.bytes->size())) {
    return {false, "UTF-8 解码失败: " + bad->describe()};
  }
  return {true, std::string(read.bytes->view())};
}

}  // namespace kelvarin
