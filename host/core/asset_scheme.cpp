/*
 * Answers asset requests in two steps joined by an AssetJob. The request stage cleans up the path
 * and Range header and looks in the one-entry music cache; the worker stage does the file work and
 * builds the response. Both stages touch the cache under its mutex, and a job that found its track
 * there carries its own reference, so a later replacement of the entry does not affect it. Range
 * values that cannot be used lead to the whole content with 200, not to an error.
 */
#include "core/asset_scheme.h"

#include <algorithm>

#include "core/byte_range.h"
#include "core/content_type.h"
#include "core/pack_store.h"

namespace kelvarin {

namespace {

// The slash before bgm is part of the match, and leading slashes are already stripped:
// "base/bgm/a" counts as music, "bgm/a" at the top does not.
bool is_music_path(std::string_view rel_path) { return rel_path.find("/bgm/") != std::string_view::npos; }

// A header with any other byte is treated as absent by the request stage, so the request gets the
// whole content.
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

// The headers of a 200 or 206 for content of total bytes; the body is the caller's.
Response content_answer(std::string_view content_type, std::uint64_t total,
                        std::optional<std::pair<std::uint64_t, std::uint64_t>> range) {
  Response response;
  response.headers.emplace_back("Content-Type", content_type);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  if (range) {
    const auto [first, last] = *range;
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(total));
    // Both ends are inclusive: bytes 100-199 make 199 - 100 + 1 = 100 bytes.
    response.headers.emplace_back("Content-Length", std::to_string(last - first + 1));
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  } else {
    response.status = 200;
    response.headers.emplace_back("Content-Length", std::to_string(total));
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // Only whole answers get a cache lifetime (365 days in seconds); partial ones go out without
    // this header.
    response.headers.emplace_back("Cache-Control", "public, max-age=31536000");
  }
  return response;
}

// The total comes from the bytes held, not from an earlier file size, so the headers agree with
// the body even if the file has changed since.
Response answer_from_memory(const AssetJob& job, SharedBuffer content) {
  const std::uint64_t total = content->size();
  const auto range = job.range ? parse_range(*job.range, total) : std::nullopt;
  Response response = content_answer(content_type_for(job.rel_path, content->data(), total), total, range);
  // content gives itself away here, so its size and its type had to be taken above.
  response.body = range ? Slice{std::move(content), static_cast<std::size_t>(range->first),
                                static_cast<std::size_t>(range->second - range->first + 1)}
                        : Slice::whole(std::move(content));
  return response;
}

// There is room for one track: storing another drops the entry, while jobs and answers that
// already refer to the old bytes keep them alive.
void store_in_cache(BgmCache& cache, const std::string& rel_path, SharedBuffer content) {
  // The entry replaced may hold the last reference to a large track: it is freed after unlocking, so the
  // event-loop thread's probes never wait for the memory to be given back.
  std::optional<std::pair<std::string, SharedBuffer>> replaced;
  {
    std::lock_guard lock(cache.mutex);
    replaced = std::exchange(cache.entry, std::pair{rel_path, std::move(content)});
  }
}

// Reads the part asked for, or leaves a long one in the file to be streamed.
Response answer_from_file(const AssetJob& job, const SharedFile& file, std::uint64_t total) {
  // The type is judged from the start of the file even when the range begins later. Capping the
  // read at total lets a 5-byte file pass as a 5-byte head instead of failing as one that shrank.
  std::uint8_t head[16];
  const auto head_size =
      read_stream(FileStream{file, 0, std::min<std::uint64_t>(total, sizeof head)}, 0, head, sizeof head);
  if (!head_size) return text_answer(500, head_size.error());

  const auto range = job.range ? parse_range(*job.range, total) : std::nullopt;
  const std::uint64_t first = range ? range->first : 0;
  const std::uint64_t length = range ? range->second - range->first + 1 : total;
  Response response = content_answer(content_type_for(job.rel_path, head, head_size.value()), total, range);
  // The length of the answer decides, not that of the file: 1 MiB out of a 200 MiB file is read
  // here, while the whole file is streamed. Exactly 64 MiB is still read.
  if (length > kStreamAnswersAbove) {
    response.stream = FileStream{file, first, length};
    return response;
  }
  auto part = read_part(file->fd(), first, static_cast<std::size_t>(length));
  if (!part) return text_answer(500, part.error());
  response.body = Slice::whole(std::move(part).value());
  return response;
}

}  // namespace

AssetJob asset_request_stage(AppState& state, std::string_view url_path,
                             std::optional<std::string_view> range_header) {
  AssetJob job;
  // Strips every leading slash, so "//a/b" becomes "a/b"; a path of slashes alone becomes empty.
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
  // A hit needs no disk access at all, not even a check that the file still exists.
  if (job.cached) {
    SharedBuffer content = std::move(job.cached);
    return answer_from_memory(job, std::move(content));
  }
  const auto found = find_pack_file(state, job.rel_path);
  if (!found) return text_answer(404, "Not Found");
  // The file was found but could not be opened, which is told apart from a missing one.
  if (!found->file) return text_answer(500, found->open_error.message());
  const auto total = regular_file_size(found->file->fd());
  if (!total) return text_answer(500, total.error());
  // The whole track is read even for a small range: asking for two bytes of a 30 MiB track loads
  // all of it, and later ranges come from memory while it stays cached.
  if (is_music_path(job.rel_path) && total.value() <= kMusicCacheLimit) {
    auto read = read_whole(found->file->fd());
    if (!read) return text_answer(500, read.error());
    // The cache takes its reference first; the answer then takes over this one, and both share the
    // same bytes.
    store_in_cache(state.bgm_cache, job.rel_path, read.value());
    return answer_from_memory(job, std::move(read).value());
  }
  return answer_from_file(job, found->file, total.value());
}

}  // namespace kelvarin
