/*
 * Saves the index to one file and loads it back, either the whole world or a single document's
 * chunk. Opening checks the header and the table at the end of the file; later loads use the
 * offsets, lengths and hashes kept from that table. The world's arrays are read in hashed blocks
 * by several threads, straight into memory sized from a directory of lengths. Writing goes to a
 * temporary file that gets its header last and then replaces the old cache by a rename. Exceptions
 * during a load count as a damaged file and give an empty result.
 */
#include "core/world/world_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/world/build_threads.h"
#include "core/cache_open.h"
#include "core/world/serial.h"

namespace kelvarin::world {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'W', 'O', 'R', 'L', 'D', '\n'};
constexpr std::uint32_t kByteOrder = 0x01020304;
// Part of the file format: the writer cuts the hashes at this size and the reader must cut at the
// same places. It is also the unit of work handed to a thread.
constexpr std::uint64_t kBlockBytes = 4u << 20;

// Written and read as raw memory, 48 bytes with no padding, so the first section begins at offset
// 48. Changing a field changes the file format.
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t byte_order;
  std::uint64_t table_offset, table_length, table_hash;
  std::uint64_t file_size;
};

std::uint64_t hash_of(const std::string& bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// The table lists the documents only: far below this even for a world of hundreds of thousands of maps.
constexpr std::uint64_t kMaxTableBytes = std::uint64_t{256} << 20;
// A chunk or the world holds what its documents hold, differently packed: a section claiming more than
// this many times its documents' bytes is forged, and is refused before anything is sized from it.
constexpr std::uint64_t kMaxSectionFactor = 16;
constexpr std::uint64_t kSectionSlack = std::uint64_t{1} << 20;

// The largest section accepted for documents of this many bytes: 1000 bytes allow 16000 plus 1
// MiB. The slack lets tiny documents have sections with fixed overhead, and the division comes
// first so that the product cannot overflow.
std::uint64_t section_bound(std::uint64_t document_bytes) {
  return document_bytes > (UINT64_MAX - kSectionSlack) / kMaxSectionFactor
             ? UINT64_MAX
             : document_bytes * kMaxSectionFactor + kSectionSlack;
}

// The cache file below its folder: never through a link, never blocking on a FIFO, a regular file only.
int open_cache(const std::filesystem::path& path) {
  return open_cache_file(path.parent_path().empty() ? "." : path.parent_path(), path.filename().string());
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly length bytes or fails; reaching the end of the file early is a failure. pread
// leaves the descriptor's own position alone, so threads can share one descriptor.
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

// A write may take only part of the bytes, so the loop goes on from where the last one stopped.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One field list serves both Reader and Writer, so the two cannot drift apart. The order is the
// table's format: a change here needs a new kCacheVersion, or files already on disk would be
// misread.
template <class Archive>
void identity_fields(Archive& a, CachedDocument& d) {
  std::uint8_t type = static_cast<std::uint8_t>(d.type);
  a.field(type);
  // When reading, any byte other than 1 becomes Index, so the enum never holds an unnamed value.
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
  try {
    return open_checked(path);
  } catch (const std::exception&) {  // bad_alloc, length_error: damage, never the end of the index
    return std::nullopt;
  }
}

std::optional<CacheFile> CacheFile::open_checked(const std::filesystem::path& path) {
  auto file = std::make_shared<const OpenFile>(open_cache(path));
  if (file->fd() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file->fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Header header{};
  // The header is judged before any offset in it is used. Comparing its file_size with the real
  // size refuses a file that was cut short or has grown.
  if (!read_at(file->fd(), reinterpret_cast<char*>(&header), sizeof header, 0)) return std::nullopt;
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kCacheVersion ||
      header.byte_order != kByteOrder || header.file_size != static_cast<std::uint64_t>(info.st_size)) {
    return std::nullopt;
  }
  if (header.table_length > kMaxTableBytes) return std::nullopt;
  CacheFile cache;
  cache.file_ = std::move(file);
  cache.file_size_ = header.file_size;
  // section() reads through file_ and checks against file_size_, so both are set before this call.
  auto table = cache.section(header.table_offset, header.table_length, header.table_hash);
  if (!table) return std::nullopt;
  Reader in(table->data(), table->size());
  std::uint64_t count = 0;
  in.field(count);
  // An entry takes more than one byte, so a count above the table's size cannot be true; this
  // bounds the loop before it starts.
  if (!in.ok() || count > table->size()) return std::nullopt;
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    CachedDocument d{};
    identity_fields(in, d);
    if (!in.ok() || d.length > section_bound(d.identity.size)) return std::nullopt;
    cache.documents_.push_back(std::move(d));
  }
  in.field(cache.world_offset_);
  in.field(cache.world_length_);
  in.field(cache.directory_length_);
  in.field(cache.directory_hash_);
  in.field(cache.block_hashes_);
  if (!in.ok() || !in.at_end()) return std::nullopt;
  // The subtraction is safe from wrapping only because the offset was compared with the file size
  // first. The directory is the head of the world section and so cannot be longer than it.
  if (cache.world_offset_ < sizeof(Header) || cache.world_offset_ > cache.file_size_ ||
      cache.world_length_ > cache.file_size_ - cache.world_offset_ || cache.directory_length_ > cache.world_length_) {
    return std::nullopt;
  }
  return cache;
}

std::optional<std::string> CacheFile::section(std::uint64_t offset, std::uint64_t length, std::uint64_t hash) const {
  // Comparing length with what remains after offset avoids a sum that could wrap. It also comes
  // before the buffer is sized, so a section never asks for more memory than the file has bytes.
  if (offset < sizeof(Header) || offset > file_size_ || length > file_size_ - offset) return std::nullopt;
  std::string bytes(length, '\0');
  if (!read_at(file_->fd(), bytes.data(), length, offset) || hash_of(bytes) != hash) return std::nullopt;
  return bytes;
}

std::optional<WorldData> CacheFile::load_world(unsigned threads, bool low_priority) const {
  try {
    return load_world_checked(threads, low_priority);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<WorldData> CacheFile::load_world_checked(unsigned threads, bool low_priority) const {
  // Every document it was made from is known and unchanged by now: the world holds no more than they do.
  std::uint64_t document_bytes = 0;
  for (const CachedDocument& d : documents_) {
    // Both terms are capped at half the range, so the sum saturates instead of wrapping to a small
    // bound.
    document_bytes = std::min(UINT64_MAX / 2, document_bytes + std::min(UINT64_MAX / 2, d.identity.size));
  }
  if (world_length_ > section_bound(document_bytes)) return std::nullopt;
  // The directory: the byte length of every array, in field order.
  auto directory = section(world_offset_, directory_length_, directory_hash_);
  if (!directory) return std::nullopt;
  std::vector<std::uint64_t> lengths;
  Reader in(directory->data(), directory->size());
  in.field(lengths);
  if (!in.ok() || !in.at_end()) return std::nullopt;
  std::uint64_t total = 0;
  for (std::uint64_t n : lengths) {
    if (n > world_length_) return std::nullopt;
    total += n;
  }
  // The arrays must fill the section exactly, with one hash per block, rounded up: 10 MiB of data
  // needs three hashes, the last for 2 MiB. No data needs none.
  if (total != world_length_ - directory_length_ || block_hashes_.size() != (total + kBlockBytes - 1) / kBlockBytes) {
    return std::nullopt;
  }
  WorldData world;
  Resizer resizer(lengths);
  fields(resizer, world);
  if (!resizer.ok()) return std::nullopt;
  // Collected only after the arrays have their final sizes, since each span points into an array's
  // memory and a resize could move it.
  Spans spans;
  fields(spans, world);

  const int fd = file_->fd();
  const std::uint64_t data_offset = world_offset_ + directory_length_;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> bad{false};
  // Each thread takes the next block number from the shared counter. Blocks cover separate byte
  // ranges, so threads write to the arrays without a lock, and a failure seen in bad stops further
  // blocks from being taken.
  run_on_threads(std::max(1u, threads), low_priority, [&](unsigned) {
    XXH3_state_t* state = XXH3_createState();
    for (std::size_t block = next++; block < block_hashes_.size() && !bad; block = next++) {
      const std::uint64_t begin = block * kBlockBytes, end = std::min(total, begin + kBlockBytes);
      XXH3_64bits_reset(state);
      std::uint64_t at = 0;  // start of the current span within the data
      for (const auto& [dest, length] : spans.spans) {
        // The part of this span that falls in the block. With spans of 3 and 2 MiB, block 0 takes
        // all of the first and 1 MiB of the second; block 1 takes the rest, starting 1 MiB into
        // the second.
        const std::uint64_t from = std::max(begin, at), to = std::min(end, at + length);
        if (from < to) {
          char* piece = dest + (from - at);
          if (!read_at(fd, piece, to - from, data_offset + from)) bad = true;
          XXH3_64bits_update(state, piece, to - from);
        }
        at += length;
        if (at >= end) break;
      }
      if (XXH3_64bits_digest(state) != block_hashes_[block]) bad = true;
    }
    XXH3_freeState(state);
  });
  // The arrays are examined for consistency only once every block has matched its hash.
  if (bad || !consistent(world)) return std::nullopt;
  return world;
}

std::optional<DocumentChunk> CacheFile::load_chunk(std::size_t document) const {
  try {
    return load_chunk_checked(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<DocumentChunk> CacheFile::load_chunk_checked(std::size_t document) const {
  if (document >= documents_.size()) return std::nullopt;
  const CachedDocument& d = documents_[document];
  auto bytes = section(d.offset, d.length, d.hash);
  if (!bytes) return std::nullopt;
  DocumentChunk chunk;
  Reader in(bytes->data(), bytes->size());
  fields(in, chunk);
  if (!in.ok() || !in.at_end() || !consistent(chunk)) return std::nullopt;
  // These fields are taken from the table entry and set after the section has been parsed.
  chunk.type = d.type;
  chunk.pack = d.pack;
  chunk.bucket = d.bucket;
  chunk.identity = d.identity;
  return chunk;
}

void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::string marker = path.filename().string() + ".tmp-";
  std::error_code ec;
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(marker) && stale_temporary(name, marker)) {
      // A separate error code, so that one file that cannot be removed does not end the loop,
      // which stops on ec.
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

bool write_cache(const std::filesystem::path& path, const std::vector<const DocumentChunk*>& documents,
                 const WorldData& world) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  static std::atomic<unsigned> serial{0};
  // The temporary lies in the target's folder because rename works only within one file system.
  // The pid and the counter keep concurrent writers apart.
  const std::filesystem::path temp =
      path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  ::unlink(temp.c_str());  // one of this process's earlier runs under the same pid
  Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (file.fd < 0) return false;

  std::uint64_t offset = sizeof(Header);
  std::vector<CachedDocument> table;
  // Zeros hold the header's place. Their magic does not match, so a file left half written is
  // refused by open.
  std::string bytes(sizeof(Header), '\0');
  bool ok = write_all(file.fd, bytes);
  for (const DocumentChunk* chunk : documents) {
    if (chunk->skipped) {
      // A skipped document keeps its identity in the table but has no section. Offset 0 lies
      // inside the header, so section() refuses it and load_chunk gives nothing.
      table.push_back({chunk->type, chunk->pack, chunk->bucket, chunk->identity, 0, 0, 0});
      continue;
    }
    bytes.clear();
    Writer out(bytes);
    fields(out, const_cast<DocumentChunk&>(*chunk));
    table.push_back({chunk->type, chunk->pack, chunk->bucket, chunk->identity, offset, bytes.size(), hash_of(bytes)});
    // After a failed write ok stays false and later writes are passed over; the temporary is
    // removed at the end.
    ok = ok && write_all(file.fd, bytes);
    offset += bytes.size();
  }
  // The world: its directory, then every array's bytes as they lie in memory, hashed by block.
  Spans spans;
  fields(spans, const_cast<WorldData&>(world));
  std::vector<std::uint64_t> lengths;
  for (const auto& span : spans.spans) lengths.push_back(span.second);
  bytes.clear();
  {
    Writer out(bytes);
    out.field(lengths);
  }
  const std::uint64_t world_offset = offset, directory_length = bytes.size(), directory_hash = hash_of(bytes);
  ok = ok && write_all(file.fd, bytes);
  std::vector<std::uint64_t> block_hashes;
  std::uint64_t data_length = 0;
  {
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    std::uint64_t in_block = 0;
    for (const auto& [data, length] : spans.spans) {
      ok = ok && write_all(file.fd, std::string_view(data, length));
      for (std::uint64_t done = 0; done < length;) {
        // Blocks run across array borders, so the hash state carries over from span to span. A
        // first array of 6 MiB closes one block and leaves 2 MiB in the next, which the following
        // array continues.
        const std::uint64_t take = std::min(length - done, kBlockBytes - in_block);
        XXH3_64bits_update(state, data + done, take);
        done += take;
        in_block += take;
        if (in_block == kBlockBytes) {
          block_hashes.push_back(XXH3_64bits_digest(state));
          XXH3_64bits_reset(state);
          in_block = 0;
        }
      }
      data_length += length;
    }
    // The last, shorter block. Data ending exactly on a block border has in_block at 0 and adds no
    // hash, which matches the count the reader expects.
    if (in_block) block_hashes.push_back(XXH3_64bits_digest(state));
    XXH3_freeState(state);
  }
  const std::uint64_t world_length = directory_length + data_length;
  offset += world_length;

  bytes.clear();
  {
    Writer out(bytes);
    std::uint64_t count = table.size();
    out.field(count);
    for (CachedDocument& d : table) identity_fields(out, d);
    std::uint64_t wo = world_offset, wl = world_length, dl = directory_length, dh = directory_hash;
    out.field(wo);
    out.field(wl);
    out.field(dl);
    out.field(dh);
    out.field(block_hashes);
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
  // Written over the zeros at the start, now that the table's place and hash are known.
  ok = ok && ::pwrite(file.fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(file.fd) == 0;
  // close comes first in the expression so that it runs even after a failure. Setting fd to -1
  // then keeps the destructor from closing the number again.
  ok = ::close(file.fd) == 0 && ok;
  file.fd = -1;
  // The rename replaces the old cache in one step; a process that still has the old file open goes
  // on reading it.
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace kelvarin::world
