/*
 * Stores image pyramids as one folder per key below root_ and keeps their total size within a
 * limit. The key is a hash of the source's path, size and time with the tile size and format, so a
 * changed image gets another folder. Tiles and indexes are written through write_atomically and
 * are checked against their trailer when read. A folder counts as a usable pyramid once read_index
 * accepts it, so the index has to be written after the tiles. The index file's modification time
 * is also the last-use clock: touch sets it and evict sorts by it.
 */
#include "core/pyramid/tile_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <simdjson.h>
#include <vector>

#include "core/cache_open.h"
#include "core/file_read.h"
#include "core/pyramid/tile_codec.h"

namespace kelvarin::pyramid {

namespace fs = std::filesystem;

namespace {

// Goes into cache_key, so changing this text gives every pyramid a new key. read_index then
// rejects folders made under the former text, and evict removes them unless they are kept.
constexpr std::string_view kFormatVersion = "webp-lossless-m0/1";

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, because a plain char can be negative for UTF-8 bytes and would then pass for a
    // control character below.
    const auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (code < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A file whose size cannot be read adds nothing, and an error of the walk itself ends it with the
// sum so far.
std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code size_error;
    if (it->is_regular_file(size_error)) {
      const auto size = it->file_size(size_error);
      if (!size_error) total += size;
    }
  }
  return total;
}

}  // namespace

// Has to give the same digits in every run: read_index recomputes the key and compares it with the
// folder's name, so another field order or hash step would orphan what is stored.
std::string cache_key(const SourceId& source, std::uint32_t tile_size) {
  // FNV-1a over the fields, then a final mix so that near-equal inputs spread over all digits.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto feed = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ull;
    }
    // Without this step path "a1" with size 2 and path "a" with size 12 would both feed "a12".
    hash ^= 0xff;  // a separator no field can contain in the same place
    hash *= 0x100000001b3ull;
  };
  feed(source.rel_path);
  feed(std::to_string(source.size));
  feed(std::to_string(source.mtime_ns));
  feed(std::to_string(tile_size));
  feed(kFormatVersion);
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// The temporary lies in the target's own folder because a rename replaces a name in one step only
// within a filesystem; a reader thus finds the former file or the whole new one. On failure the
// temporary is removed and path is left as it was.
Status write_atomically(const fs::path& path, std::string_view bytes) {
  // Keeps apart the names of threads writing the same path at once; the pid does that between
  // processes.
  static std::atomic<unsigned> counter{0};
  std::error_code error;
  // A failure here is not reported by itself, since the open below then fails and gives the
  // reason.
  fs::create_directories(path.parent_path(), error);
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp" +
                                              std::to_string(::getpid()) + "-" + std::to_string(counter++));
  ::unlink(temp.c_str());  // left by an earlier process under the same pid
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Error{"cannot write " + temp.string() + ": " + std::strerror(errno)};
  std::size_t done = 0;
  // write may take just part of the bytes, so the loop goes on from done and repeats an
  // interrupted call.
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Saved first, as close and unlink may overwrite errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return Error{"cannot write " + temp.string() + ": " + why};
    }
    done += static_cast<std::size_t>(wrote);
  }
  // close can report a delayed write error, so the rename waits for its success.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return Error{"cannot write " + path.string() + ": " + why};
  }
  return {};
}

// Level 2, column 3, row 1 gives {key}/2/3_1.webp below root_. Writes use this path and reads use
// tile_rel, so the two layouts must stay the same.
fs::path TileStore::tile_path(const std::string& key, std::uint32_t level, std::uint32_t column,
                              std::uint32_t row) const {
  return dir(key) / std::to_string(level) / (std::to_string(column) + "_" + std::to_string(row) + ".webp");
}

Status TileStore::write_tile(const std::string& key, std::uint32_t level, std::uint32_t column,
                                   std::uint32_t row, const std::string& stored) const {
  return write_atomically(tile_path(key, level, column, row), stored);
}

std::string TileStore::tile_rel(const std::string& key, std::uint32_t level, std::uint32_t column,
                                std::uint32_t row) {
  return key + "/" + std::to_string(level) + "/" + std::to_string(column) + "_" + std::to_string(row) + ".webp";
}

// body is assigned only when the result is ok.
TileRead TileStore::read_tile(const std::string& key, std::uint32_t level, std::uint32_t column,
                              std::uint32_t row, Slice& body) const {
  // Below the cache folder, never through a link: a tile replaced by a link is damaged, not followed.
  auto read = read_cache_file(root_, tile_rel(key, level, column, row));
  // An absent file is a normal miss; other failures to open or read count as damage.
  if (!read) return read.code() == std::errc::no_such_file_or_directory ? TileRead::missing : TileRead::damaged;
  const auto length = checked_body_length(read.value()->view(), kTileMagic);
  if (!length) return TileRead::damaged;
  // The slice takes over the buffer that was read and stops before the trailer, so no bytes are
  // copied.
  body = Slice{std::move(read).value(), 0, *length};
  return TileRead::ok;
}

// rel_path is the one free text and so the one field escaped. read_index needs all the fields but
// format and refuses the record if one is absent.
Status TileStore::write_index(const std::string& key, const IndexRecord& record) const {
  const Geometry& g = record.geometry;
  std::string text = "{\"relPath\":" + json_string(record.source.rel_path) +
                     ",\"size\":" + std::to_string(record.source.size) +
                     ",\"mtimeNs\":" + std::to_string(record.source.mtime_ns) +
                     ",\"width\":" + std::to_string(g.width) + ",\"height\":" + std::to_string(g.height) +
                     ",\"tileSize\":" + std::to_string(g.tile_size) + ",\"levels\":" + std::to_string(g.levels) +
                     ",\"format\":\"webp\",\"bytes\":" + std::to_string(record.bytes) + "}\n";
  return write_atomically(dir(key) / "index.json", with_trailer(std::move(text), kIndexMagic));
}

// Accepts a record only if it proves itself: the geometry computed from the stored sizes must have
// the stored level count, and the key hashed from the stored fields must be the folder's name.
std::optional<IndexRecord> TileStore::read_index(const std::string& key) const {
  // A key is a single folder name; a slash would lead into some other folder.
  if (key.empty() || key.find('/') != std::string::npos) return std::nullopt;
  auto read = read_cache_file(root_, key + "/index.json");
  if (!read) return std::nullopt;
  const auto length = checked_body_length(read.value()->view(), kIndexMagic);
  if (!length) return std::nullopt;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // get returns an error code, so true means failure here and in the field reads below.
  if (parser.parse(reinterpret_cast<const char*>(read.value()->data()), *length).get(root)) return std::nullopt;
  IndexRecord record;
  std::string_view rel_path;
  std::uint64_t width = 0, height = 0, tile_size = 0, levels = 0;
  std::int64_t mtime = 0;
  if (root["relPath"].get(rel_path) || root["size"].get(record.source.size) || root["mtimeNs"].get(mtime) ||
      root["width"].get(width) || root["height"].get(height) || root["tileSize"].get(tile_size) ||
      root["levels"].get(levels) || root["bytes"].get(record.bytes)) {
    return std::nullopt;
  }
  // The view points into the parser's memory, which goes when this method returns, so the text is
  // copied.
  record.source.rel_path = std::string(rel_path);
  record.source.mtime_ns = mtime;
  // The numbers were read as 64 bits so that one too large is refused here instead of being cut
  // short by the casts below.
  if (width == 0 || height == 0 || tile_size == 0 || width > UINT32_MAX || height > UINT32_MAX ||
      tile_size > UINT32_MAX) {
    return std::nullopt;
  }
  record.geometry = make_geometry(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                  static_cast<std::uint32_t>(tile_size));
  if (record.geometry.levels != levels || cache_key(record.source, record.geometry.tile_size) != key) {
    return std::nullopt;
  }
  return record;
}

// futimens without times sets the file's times to now, which moves the pyramid to the end of
// evict's order.
bool TileStore::touch(const std::string& key) const {
  const OpenFile index(open_cache_file(root_, key + "/index.json"));
  return index.fd() >= 0 && ::futimens(index.fd(), nullptr) == 0;
}

// stop is looked at before each entry. A file that cannot be removed is passed over, while an
// error of the walk ends it.
void TileStore::remove_stale_temporaries(const std::atomic<bool>& stop) const {
  // write_atomically's names: "." + the file's name + ".tmp" + pid + "-" + a count.
  std::error_code error;
  for (fs::recursive_directory_iterator it(root_, error), end; !error && it != end && !stop; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") && stale_temporary(name, ".tmp")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// key must not be empty, since root_ / "" is the cache folder itself.
void TileStore::remove(const std::string& key) const {
  std::error_code ignored;
  fs::remove_all(dir(key), ignored);
}

// Sums all pyramids first, then removes from the oldest on. With sizes 10, 20 and 30, oldest
// first, and a limit of 45, the total goes from 60 to 50 to 30 and the third stays. Kept pyramids
// count towards the total but are passed over, so the result can exceed max_bytes.
std::uint64_t TileStore::evict(std::uint64_t max_bytes, const std::set<std::string>& keep) const {
  struct Entry {
    std::string key;
    fs::file_time_type used;
    std::uint64_t bytes;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_directory(entry_error)) continue;
    const std::string key = it->path().filename().string();
    const auto record = read_index(key);
    if (!record) {
      // A build that stopped half-way (or a damaged index): nothing can use it.
      if (keep.count(key) == 0) remove(key);
      else total += folder_bytes(it->path());
      continue;
    }
    // On an error this gives the earliest time there is, so the entry is among the first to go.
    const auto used = fs::last_write_time(it->path() / "index.json", entry_error);
    entries.push_back({key, used, record->bytes});
    total += record->bytes;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
  for (const Entry& entry : entries) {
    if (total <= max_bytes) break;
    if (keep.count(entry.key) != 0) continue;
    remove(entry.key);
    total -= std::min(total, entry.bytes);
  }
  return total;
}

}  // namespace kelvarin::pyramid
