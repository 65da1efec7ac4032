/*
 * Keeps the parsed documents and the merged world in one binary file and gives nothing back unless
 * its checks pass. The file holds a header, one section per unskipped document, the world's
 * section, then a table with the offset, length and hash of each section. CacheFile::open() reads
 * just the header and table; load_chunk() and load_world() fetch and decode a single section on
 * demand. write_cache() builds everything under a temporary name and renames it into place once
 * complete.
 */
#include "world_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "serial.h"

namespace kelvarin::world {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'W', 'O', 'R', 'L', 'D', '\n'};
// Stored as a native integer: a machine of the opposite byte order reads 0x04030201 and refuses
// the file.
constexpr std::uint32_t kByteOrder = 0x01020304;

// Written as raw memory. table_hash covers the table, and the table holds the hash of each
// section, so the checks chain from here down.
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t byte_order;
  std::uint64_t table_offset, table_length, table_hash;
  std::uint64_t file_size;
};

std::uint64_t hash_of(const std::string& bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// Closes the descriptor on every way out. Don't copy one: both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// pread may return less than asked, so it loops. Reaching the end of the file early counts as
// failure.
bool read_at(int fd, char* out, std::uint64_t length, std::uint64_t offset) {
  while (length) {
    const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One list for both directions, as in serial.h. Any type byte other than 1 is taken as Index.
template <class Archive>
void identity_fields(Archive& a, CachedDocument& d) {
  std::uint8_t type = static_cast<std::uint8_t>(d.type);
  a.field(type);
  d.type = type == 1 ? DocumentChunk::Type::Bucket : DocumentChunk::Type::Index;
  a.field(d.pack);
  a.field(d.bucket);
  a.field(d.identity.rel);
  a.field(d.identity.path);
  a.field(d.identity.size);
  a.field(d.identity.mtime_ns);
  a.field(d.offset);
  a.field(d.length);
  a.field(d.hash);
}

}  // namespace

std::optional<CacheFile> CacheFile::open(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Header header{};
  if (!read_at(file.fd, reinterpret_cast<char*>(&header), sizeof header, 0)) return std::nullopt;
  // The size comparison turns away a file that was cut short or extended.
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kCacheVersion ||
      header.byte_order != kByteOrder || header.file_size != static_cast<std::uint64_t>(info.st_size)) {
    return std::nullopt;
  }
  CacheFile cache;
  cache.path_ = path;
  cache.file_size_ = header.file_size;
  auto table = cache.section(header.table_offset, header.table_length, header.table_hash);
  if (!table) return std::nullopt;
  Reader in(table->data(), table->size());
  std::uint64_t count = 0;
  in.field(count);
  // Each entry takes more than one byte, so a count above the table's length cannot be true.
  if (!in.ok() || count > table->size()) return std::nullopt;
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    CachedDocument d{};
    identity_fields(in, d);
    cache.documents_.push_back(std::move(d));
  }
  in.field(cache.world_offset_);
  in.field(cache.world_length_);
  in.field(cache.world_hash_);
  // Bytes left over mean that the table does not have the expected layout.
  if (!in.ok() || !in.at_end()) return std::nullopt;
  return cache;
}

std::optional<std::string> CacheFile::section(std::uint64_t offset, std::uint64_t length, std::uint64_t hash) const {
  // offset is compared with file_size_ first so that the subtraction cannot wrap. In a file of
  // 1000 bytes, offset 900 with length 200 is refused, as only 100 remain. The zero offset of a
  // skipped document is refused here too.
  if (offset < sizeof(Header) || offset > file_size_ || length > file_size_ - offset) return std::nullopt;
  // The path is opened afresh for each section. If another cache has replaced the file since
  // open(), the hash check rejects bytes that differ from what the table describes.
  Fd file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  std::string bytes(length, '\0');
  if (!read_at(file.fd, bytes.data(), length, offset) || hash_of(bytes) != hash) return std::nullopt;
  return bytes;
}

std::optional<WorldData> CacheFile::load_world() const {
  auto bytes = section(world_offset_, world_length_, world_hash_);
  if (!bytes) return std::nullopt;
  WorldData world;
  Reader in(bytes->data(), bytes->size());
  fields(in, world);
  // The hash shows only that the bytes are those that were written; consistent() checks the
  // offsets and references inside them.
  if (!in.ok() || !in.at_end() || !consistent(world)) return std::nullopt;
  return world;
}

std::optional<DocumentChunk> CacheFile::load_chunk(std::size_t document) const {
  if (document >= documents_.size()) return std::nullopt;
  const CachedDocument& d = documents_[document];
  auto bytes = section(d.offset, d.length, d.hash);
  if (!bytes) return std::nullopt;
  DocumentChunk chunk;
  Reader in(bytes->data(), bytes->size());
  fields(in, chunk);
  if (!in.ok() || !in.at_end() || !consistent(chunk)) return std::nullopt;
  // These four are not part of the section, so they are filled in from the table entry.
  chunk.type = d.type;
  chunk.pack = d.pack;
  chunk.bucket = d.bucket;
  chunk.identity = d.identity;
  return chunk;
}

bool write_cache(const std::filesystem::path& path, const std::vector<const DocumentChunk*>& documents,
                 const WorldData& world) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  static std::atomic<unsigned> serial{0};
  // The process id and the counter keep simultaneous writers apart. The temporary file sits beside
  // the target, so the rename stays within one directory.
  const std::filesystem::path temp =
      path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (file.fd < 0) return false;

  std::uint64_t offset = sizeof(Header);
  std::vector<CachedDocument> table;
  // Zeros hold the header's place until the end; a file abandoned halfway has no magic and would
  // not open.
  std::string bytes(sizeof(Header), '\0');
  bool ok = write_all(file.fd, bytes);
  for (const DocumentChunk* chunk : documents) {
    // A skipped document keeps its table entry but has no section, so load_chunk() returns nothing
    // for it.
    if (chunk->skipped) {
      table.push_back({chunk->type, chunk->pack, chunk->bucket, chunk->identity, 0, 0, 0});
      continue;
    }
    bytes.clear();
    Writer out(bytes);
    // fields() takes non-const references because Reader shares it; Writer only reads through
    // them.
    fields(out, const_cast<DocumentChunk&>(*chunk));
    table.push_back({chunk->type, chunk->pack, chunk->bucket, chunk->identity, offset, bytes.size(), hash_of(bytes)});
    // After a failed write the loop goes on without writing, and the temporary file is removed at
    // the end.
    ok = ok && write_all(file.fd, bytes);
    offset += bytes.size();
  }
  bytes.clear();
  {
    Writer out(bytes);
    fields(out, const_cast<WorldData&>(world));
  }
  const std::uint64_t world_offset = offset, world_length = bytes.size(), world_hash = hash_of(bytes);
  ok = ok && write_all(file.fd, bytes);
  offset += bytes.size();

  bytes.clear();
  {
    Writer out(bytes);
    std::uint64_t count = table.size();
    out.field(count);
    for (CachedDocument& d : table) identity_fields(out, d);
    std::uint64_t wo = world_offset, wl = world_length, wh = world_hash;
    out.field(wo);
    out.field(wl);
    out.field(wh);
  }
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kCacheVersion;
  header.byte_order = kByteOrder;
  header.table_offset = offset;
  header.table_length = bytes.size();
  header.table_hash = hash_of(bytes);
  header.file_size = offset + bytes.size();
  ok = ok && write_all(file.fd, bytes);
  ok = ok && ::pwrite(file.fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  // The data is flushed before the rename, so that the final name is not given to contents still
  // waiting to be written.
  ok = ok && ::fsync(file.fd) == 0;
  // close() comes first in the expression so that it runs even after an earlier failure; clearing
  // fd then stops the destructor from closing the number again.
  ok = ::close(file.fd) == 0 && ok;
  file.fd = -1;
  // rename() replaces an existing cache in one step, so a reader opening the path finds either the
  // old file or the new one whole.
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace kelvarin::world
