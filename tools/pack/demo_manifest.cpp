/*
 * Keeps the record by which a later run tells its own files from changed ones. ManifestWriter logs
 * paths to the marker while files are written, and finish() swaps that log for a sorted list.
 * read_manifest turns either form back into entries, and foreign_files compares them with what is
 * on disk. The old marker must be read before a ManifestWriter is made for the same folder,
 * because the constructor empties it.
 */
#include "demo_manifest.h"

#include <xxhash.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kelvarin::pack {

namespace fs = std::filesystem;

namespace {

// read_manifest looks for "only files still as listed below" in the first line, so the words must
// stay the same in both places. It passes over the second line, which starts with neither prefix
// it reads.
constexpr const char* kHeader =
    "made by kelvarin-pack demo; may be replaced by it, but only files still as listed below\n"
    "# pending PATH: being written; xxh3 HASH SIZE PATH: written, with its XXH3-64 hash and size in bytes\n";

// Pads to 16 digits, so 255 becomes 00000000000000ff; the 17th byte holds the terminating null.
std::string hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

template <typename T>
bool parse(std::string_view text, T& value, int base = 10) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Hashes a file in pieces; nothing when it cannot be read.
std::optional<std::uint64_t> hash_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    XXH3_64bits_update(state, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // The last, short read ends the loop with end-of-file set. Any other stop is a read error, and
  // the hash of a part must not pass for that of the file.
  const bool ok = in.eof();
  const std::uint64_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  if (!ok) return std::nullopt;
  return hash;
}

}  // namespace

ManifestWriter::ManifestWriter(const fs::path& out) : path_(out / kDemoMarker) {
  fs::create_directories(out);
  out_.open(path_, std::ios::binary | std::ios::trunc);
  out_ << kHeader;
  out_.flush();
  if (!out_) throw std::runtime_error("cannot write " + path_.string());
}

void ManifestWriter::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  out_.flush();  // each line as it happens, so that a stopped run leaves a true record
}

void ManifestWriter::pending(const std::string& rel) { line("pending " + rel); }

void ManifestWriter::written(const std::string& rel, const void* data, std::size_t size) {
  std::string text = "xxh3 " + hex(XXH3_64bits(data, size)) + " " + std::to_string(size) + " " + rel;
  line(text);
  // line() takes and releases this same mutex, which is not recursive, so locking before that call
  // would deadlock.
  std::lock_guard lock(mutex_);
  written_[rel] = std::move(text);
}

void ManifestWriter::finish() {
  std::lock_guard lock(mutex_);
  // The stream keeps an earlier write error, so a failed line() shows up here, before the log is
  // replaced.
  out_.close();
  if (!out_) throw std::runtime_error("cannot write " + path_.string());
  // Written beside and renamed over the log, so that the marker is always one or the other.
  const fs::path fresh = path_.string() + ".new";
  {
    std::ofstream sorted(fresh, std::ios::binary | std::ios::trunc);
    sorted << kHeader;
    // Holds completed files, so a path that stayed pending drops out of the final list.
    for (const auto& [rel, text] : written_) sorted << text << '\n';
    sorted.close();
    if (!sorted) throw std::runtime_error("cannot write " + fresh.string());
  }
  std::error_code ec;
  fs::rename(fresh, path_, ec);
  if (ec) throw std::runtime_error("cannot replace " + path_.string() + ": " + ec.message());
}

std::optional<std::map<std::string, ManifestEntry>> read_manifest(const fs::path& marker) {
  std::ifstream in(marker, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line.find("only files still as listed below") == std::string::npos) {
    return std::nullopt;
  }
  std::map<std::string, ManifestEntry> entries;
  while (std::getline(in, line)) {
    if (line.rfind("pending ", 0) == 0) {
      // Leaves an existing entry alone, while the xxh3 line that follows overwrites this
      // incomplete one.
      entries.try_emplace(line.substr(8));
      continue;
    }
    if (line.rfind("xxh3 ", 0) != 0) continue;
    // xxh3 HASH SIZE PATH; the path is the rest of the line.
    const auto hash_end = line.find(' ', 5);
    // In "xxh3 00000000000000ff 12 pack30/a b.enc" the hash starts at 5, hash_end is 21 and
    // size_end is 24, so the path runs from 25 and keeps its space.
    const auto size_end = hash_end == std::string::npos ? hash_end : line.find(' ', hash_end + 1);
    if (size_end == std::string::npos) continue;
    ManifestEntry e;
    const std::string_view view(line);
    if (!parse(view.substr(5, hash_end - 5), e.hash, 16) ||
        !parse(view.substr(hash_end + 1, size_end - hash_end - 1), e.size))
      continue;
    e.complete = true;
    entries[line.substr(size_end + 1)] = e;
  }
  return entries;
}

std::vector<ForeignFile> foreign_files(const fs::path& out,
                                       const std::optional<std::map<std::string, ManifestEntry>>& manifest) {
  std::vector<ForeignFile> found;
  std::error_code ec;
  const auto marker_time = fs::last_write_time(out / kDemoMarker, ec);
  const bool have_marker_time = !ec;
  for (const char* pack : {"pack30", "pack60"}) {
    // Links are not followed: a link named pack30, even one to a folder, is reported as not a
    // directory.
    if (!fs::exists(fs::symlink_status(out / pack, ec))) continue;
    if (!fs::is_directory(fs::symlink_status(out / pack, ec))) {
      found.push_back({pack, "not a directory kelvarin-pack demo made"});
      continue;
    }
    fs::recursive_directory_iterator it(out / pack, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::file_status status = it->symlink_status(ec);
      if (ec) break;
      if (fs::is_directory(status)) continue;  // directories are not content; what they hold is looked at
      const std::string rel = it->path().lexically_relative(out).generic_string();
      if (!fs::is_regular_file(status)) {
        found.push_back({rel, "not a regular file"});
        continue;
      }
      if (!manifest) {
        const auto t = fs::last_write_time(it->path(), ec);
        if (ec || !have_marker_time || t > marker_time) found.push_back({rel, "changed"});
        continue;
      }
      const auto entry = manifest->find(rel);
      if (entry == manifest->end()) {
        found.push_back({rel, "added"});
        continue;
      }
      if (!entry->second.complete) continue;  // the run that listed it stopped while writing it
      const auto size = it->file_size(ec);
      // The size test spares hashing a file of another length. An unreadable file gives no hash,
      // which differs from the listed one, so it counts as changed too.
      if (ec || size != entry->second.size || hash_file(it->path()) != entry->second.hash) {
        found.push_back({rel, "changed"});
      }
    }
    // A walk that broke off has not seen the rest, so the pack is listed as foreign rather than
    // taken as unchanged.
    if (ec) found.push_back({pack, "cannot be read: " + ec.message()});
  }
  return found;
}

}  // namespace kelvarin::pack
