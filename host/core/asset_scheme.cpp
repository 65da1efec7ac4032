#include "asset_scheme.h"

#include "byte_range.h"
#include "content_type.h"
#include "pack_store.h"

namespace kelvarin {

namespace {

bool is_music_path(std::string_view rel_path) { return rel_path.find("/bgm/") != std::string_view::npos; }

bool is_visible_ascii_or_tab(std::string_view value) {
  for (const char c : value) {
    const auto code = static_cast<unsigned char>(c);
    if (c != '\t' && (code < 32 || code > 126)) return false;
  }
  return true;
}

Response text_answer(int status, std::string_view text) {
  return {status, {}, Slice::whole(Buffer::copy_of(text))};
}

}  // namespace

AssetJob asset_request_stage(AppState& state, std::string_view url_path,
                             std::optional<std::string_view> range_header) {
  AssetJob job;
  const std::size_t start = url_path.find_first_not_of('/');
  job.rel_path = start == std::string_view::npos ? std::string() : std::string(url_path.substr(start));
  if (range_header && is_visible_ascii_or_tab(*range_header)) job.range = std::string(*range_header);
  if (is_music_path(job.rel_path)) {
    // Taking a reference only: the lock is held for a compare and a reference-count increment.
    std::lock_guard lock(state.bgm_cache.mutex);
    const auto& entry = state.bgm_cache.entry;
    if (entry && entry->first == job.rel_path) job.cached = entry->second;
  }
  return job;
}

Response asset_worker_stage(AppState& state, AssetJob job) {
  SharedBuffer content = std::move(job.cached);
  if (!content) {
    const auto found = find_pack_file(state, job.rel_path);
    if (!found) return text_answer(404, "Not Found");
    FileRead read = read_file(*found);
    if (!read.bytes) return text_answer(500, read.error.message());
    content = std::move(read.bytes);
    if (is_music_path(job.rel_path)) {
      std::lock_guard lock(state.bgm_cache.mutex);
      state.bgm_cache.entry.emplace(job.rel_path, content);
    }
  }

  const std::uint64_t total = content->size();
  Response response;
  response.headers.emplace_back("Content-Type", content_type_for(job.rel_path, content->data(), total));
  response.headers.emplace_back("Accept-Ranges", "bytes");
  const auto range = job.range ? parse_range(*job.range, total) : std::nullopt;
  if (range) {
    const auto [first, last] = *range;
    const std::uint64_t length = last - first + 1;
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(total));
    response.headers.emplace_back("Content-Length", std::to_string(length));
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.body =
        Slice{std::move(content), static_cast<std::size_t>(first), static_cast<std::size_t>(length)};
  } else {
    response.status = 200;
    response.headers.emplace_back("Content-Length", std::to_string(total));
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.headers.emplace_back("Cache-Control", "public, max-age=31536000");
    response.body = Slice::whole(std::move(content));
  }
  return response;
}

}  // namespace kelvarin
