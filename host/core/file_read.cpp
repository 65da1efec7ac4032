/*
 * Reads regular files through descriptors that are already open, either whole, as one exact part,
 * or piece by piece for a stream. All reads go through pread_fully, which takes explicit positions
 * and leaves the descriptor's own offset alone, so holders of one descriptor do not disturb each
 * other. Whole reads first pass regular_file_size and then fill, which copes with a size that
 * changes meanwhile. Failures come back as error codes, including a failed allocation.
 */
#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kelvarin {

namespace {

// Must be called before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Starts at 1 because an error_code with value 0 counts as success.
enum class ReadError { kNotRegular = 1, kShrank };

class ReadErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "kelvarin.read"; }
  std::string message(int code) const override {
    return code == static_cast<int>(ReadError::kShrank) ? "file shrank while being read"
                                                        : "not a regular file";
  }
};

// Error categories are compared by address, so every code must refer to this one instance.
const ReadErrorCategory& read_errors() {
  static const ReadErrorCategory category;
  return category;
}

// Reads from position on until end of file or a full buffer; the count read, or -1 with errno set.
ssize_t pread_fully(int fd, std::uint8_t* into, std::size_t want, std::uint64_t position) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(position + got));
    if (n < 0) {
      // A signal arrived before any data was read; the same position is simply tried again.
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Reads the whole file into store (Buffer or std::string), sized from the hint and grown if the file grows.
template <typename Store, typename DataOf>
std::error_code fill(int fd, std::size_t capacity, Store& store, DataOf data_of) {
  store.resize(capacity);
  std::size_t filled = 0;
  for (;;) {
    // The store may move when it is resized, so its data pointer is fetched anew on each round.
    const ssize_t n = pread_fully(fd, data_of(store) + filled, capacity - filled, filled);
    if (n < 0) return last_error();
    filled += static_cast<std::size_t>(n);
    if (filled < capacity) break;
    // Full: probe for more before growing, so the usual case allocates exactly once.
    std::uint8_t probe[4096];
    const ssize_t extra = pread_fully(fd, probe, sizeof probe, filled);
    if (extra < 0) return last_error();
    if (extra == 0) break;
    // Grows by at least 65536 bytes, so the probe's 4096 or fewer always fit. A file that reports
    // size 0 but has content starts at capacity 0 and goes to 65536; from there on doubling takes
    // over.
    capacity = std::max<std::size_t>(capacity * 2, capacity + 65536);
    store.resize(capacity);
    std::memcpy(data_of(store) + filled, probe, static_cast<std::size_t>(extra));
    filled += static_cast<std::size_t>(extra);
  }
  // Drops the unused tail left by growth, or by a file that ended before its reported size. A
  // whole read accepts such a shorter file, unlike read_part and read_stream.
  if (filled != store.size()) store.resize(filled);
  return {};
}

template <typename Store, typename DataOf>
std::error_code fill_whole(int fd, Store& store, DataOf data_of) {
  std::uint64_t size = 0;
  if (const auto error = regular_file_size(fd, size)) return error;
  try {
    // Keeps the conversion to size_t exact and the first doubling in fill from wrapping.
    if (size > SIZE_MAX / 2) return {ENOMEM, std::system_category()};
    return fill(fd, static_cast<std::size_t>(size), store, data_of);
  } catch (const std::bad_alloc&) {
    // A file larger than memory is a failed read, not the end of the program.
    return {ENOMEM, std::system_category()};
  } catch (const std::length_error&) {
    return {ENOMEM, std::system_category()};
  }
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code file_shrank() { return {static_cast<int>(ReadError::kShrank), read_errors()}; }

std::error_code not_a_regular_file() { return {static_cast<int>(ReadError::kNotRegular), read_errors()}; }

std::error_code regular_file_size(int fd, std::uint64_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_error();
  // A directory keeps the system's own description ("Is a directory").
  if (S_ISDIR(info.st_mode)) return {EISDIR, std::system_category()};
  if (!S_ISREG(info.st_mode)) return not_a_regular_file();
  const int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is taken out. A failure here is ignored and the size is still returned.
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return {};
}

FileRead read_whole(int fd) {
  std::unique_ptr<Buffer> buffer;
  try {
    buffer = Buffer::allocate(0);
  } catch (const std::bad_alloc&) {
    return {nullptr, {ENOMEM, std::system_category()}};
  }
  const auto error = fill_whole(fd, *buffer, [](Buffer& b) { return b.mutable_data(); });
  if (error) return {nullptr, error};
  return {std::move(buffer), {}};
}

std::error_code read_whole_to_string(int fd, std::string& text) {
  return fill_whole(fd, text, [](std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); });
}

FileRead read_part(int fd, std::uint64_t offset, std::size_t length) {
  std::unique_ptr<Buffer> buffer;
  try {
    buffer = Buffer::allocate(length);
  } catch (const std::bad_alloc&) {
    return {nullptr, {ENOMEM, std::system_category()}};
  }
  const ssize_t n = pread_fully(fd, buffer->mutable_data(), length, offset);
  if (n < 0) return {nullptr, last_error()};
  // pread_fully comes back short without an error only at end of file, so a short count means the
  // part is no longer all there.
  if (static_cast<std::size_t>(n) < length) return {nullptr, file_shrank()};
  return {std::move(buffer), {}};
}

// Both the end of the stream and a failure return 0, so the caller must look at error to tell them
// apart.
std::size_t read_stream(const FileStream& stream, std::uint64_t position, std::uint8_t* into,
                        std::size_t want, std::error_code& error) {
  error.clear();
  if (position >= stream.length) return 0;
  // The check above keeps this subtraction from wrapping. With a length of 100, position 90 and
  // want 64, only 10 bytes are asked for, so bytes of the file beyond the stream are never
  // delivered.
  want = static_cast<std::size_t>(std::min<std::uint64_t>(want, stream.length - position));
  const ssize_t n = pread_fully(stream.file->fd(), into, want, stream.offset + position);
  if (n < 0) {
    error = last_error();
    return 0;
  }
  if (static_cast<std::size_t>(n) < want) {
    error = file_shrank();
    return 0;
  }
  return want;
}

}  // namespace kelvarin
