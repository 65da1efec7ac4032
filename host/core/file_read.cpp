/*
 * Reads files whole, in part or as a stream, and returns failures as error values. All reads go
 * through pread_fully, which takes explicit positions and leaves the descriptor's own offset
 * alone. Whole reads treat the file's size as a hint and accept whatever length they find;
 * read_part and read_stream promise an exact length and report a shorter file as shrunk. The path
 * versions open the file, hand its descriptor to the matching whole read and close it on return.
 */
#include "core/file_read.h"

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

std::error_code last_error() { return {errno, std::system_category()}; }
Error out_of_memory() { return Error::of({ENOMEM, std::system_category()}); }

// Numbering starts at 1 because an error_code of 0 means success.
enum class ReadError { kNotRegular = 1, kShrank };

class ReadErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "kelvarin.read"; }
  std::string message(int code) const override {
    return code == static_cast<int>(ReadError::kShrank) ? "file shrank while being read"
                                                        : "not a regular file";
  }
};

// Error codes compare their categories by address, so there must be a single instance.
const ReadErrorCategory& read_errors() {
  static const ReadErrorCategory category;
  return category;
}

// Reads from position on until end of file or a full buffer; the count read, or -1 with errno set.
ssize_t pread_fully(int fd, std::uint8_t* into, std::size_t want, std::uint64_t position) {
  // Short reads are continued and interrupted ones repeated, so a count below want means the end
  // of the file.
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(position + got));
    if (n < 0) {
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
Status fill(int fd, std::size_t capacity, Store& store, DataOf data_of) {
  // A hint of 0 works too: the first read asks for nothing, the probe then finds any content, and
  // the store grows to 65536 bytes.
  store.resize(capacity);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = pread_fully(fd, data_of(store) + filled, capacity - filled, filled);
    if (n < 0) return Error::of(last_error());
    filled += static_cast<std::size_t>(n);
    // Room left over means the end of the file was reached.
    if (filled < capacity) break;
    // Full: probe for more before growing, so the usual case allocates exactly once.
    std::uint8_t probe[4096];
    const ssize_t extra = pread_fully(fd, probe, sizeof probe, filled);
    if (extra < 0) return Error::of(last_error());
    if (extra == 0) break;
    // Doubles, but adds at least 65536: 100 grows to 65636 and 1 MiB to 2 MiB. The new room is
    // thus always larger than the probe, whose bytes are copied in next.
    capacity = std::max<std::size_t>(capacity * 2, capacity + 65536);
    store.resize(capacity);
    std::memcpy(data_of(store) + filled, probe, static_cast<std::size_t>(extra));
    filled += static_cast<std::size_t>(extra);
  }
  // Cuts off the unused tail, left when the file was shorter than the hint or the last growth was
  // not filled.
  if (filled != store.size()) store.resize(filled);
  return {};
}

template <typename Store, typename DataOf>
Status fill_whole(int fd, Store& store, DataOf data_of) {
  const auto size = regular_file_size(fd);
  if (!size) return size.failure();
  try {
    // Checked before the cast, which could cut the size short where size_t has 32 bits.
    if (size.value() > SIZE_MAX / 2) return out_of_memory();
    return fill(fd, static_cast<std::size_t>(size.value()), store, data_of);
  } catch (const std::bad_alloc&) {
    // A file larger than memory is a failed read, not the end of the program.
    return out_of_memory();
  } catch (const std::length_error&) {
    // A std::string throws this instead of bad_alloc when asked for more than its max_size.
    return out_of_memory();
  }
}

// Opens without ever blocking on a special file; regular_file_size then refuses anything but a file.
int open_for_reading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code file_shrank() { return {static_cast<int>(ReadError::kShrank), read_errors()}; }

std::error_code not_a_regular_file() { return {static_cast<int>(ReadError::kNotRegular), read_errors()}; }

// Besides giving the size, this switches the descriptor back to blocking mode, since
// open_for_reading sets O_NONBLOCK for the open alone.
Result<std::uint64_t> regular_file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error::of(last_error());
  // A directory keeps the system's own description ("Is a directory").
  if (S_ISDIR(info.st_mode)) return Error::of({EISDIR, std::system_category()});
  if (!S_ISREG(info.st_mode)) return Error::of(not_a_regular_file());
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : std::uint64_t{0};
}

// Starts with an empty buffer that fill sizes. Reading begins at byte 0 wherever the descriptor's
// offset stands.
Result<SharedBuffer> read_whole(int fd) {
  std::unique_ptr<Buffer> buffer;
  try {
    buffer = Buffer::allocate(0);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  const Status filled = fill_whole(fd, *buffer, [](Buffer& b) { return b.mutable_data(); });
  if (!filled) return filled.failure();
  return SharedBuffer(std::move(buffer));
}

Result<std::string> read_whole_to_string(int fd) {
  std::string text;
  const Status filled =
      fill_whole(fd, text, [](std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); });
  if (!filled) return filled.failure();
  return text;
}

Result<SharedBuffer> read_part(int fd, std::uint64_t offset, std::size_t length) {
  std::unique_ptr<Buffer> buffer;
  try {
    buffer = Buffer::allocate(length);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  const ssize_t n = pread_fully(fd, buffer->mutable_data(), length, offset);
  if (n < 0) return Error::of(last_error());
  // All or nothing: asking for 100 bytes at offset 900 of a file now 950 long reads 50 and fails,
  // so a caller never gets fewer bytes than it announced.
  if (static_cast<std::size_t>(n) < length) return Error::of(file_shrank());
  return SharedBuffer(std::move(buffer));
}

// position counts from the start of the stream, not of the file. With offset 1000 and length 300,
// position 256 and want 100 read the last 44 bytes, from file position 1256; position 300 gives 0,
// the end of the stream.
Result<std::size_t> read_stream(const FileStream& stream, std::uint64_t position, std::uint8_t* into,
                                std::size_t want) {
  if (position >= stream.length) return std::size_t{0};
  want = static_cast<std::size_t>(std::min<std::uint64_t>(want, stream.length - position));
  const ssize_t n = pread_fully(stream.file->fd(), into, want, stream.offset + position);
  if (n < 0) return Error::of(last_error());
  if (static_cast<std::size_t>(n) < want) return Error::of(file_shrank());
  return want;
}

Result<SharedBuffer> read_file(const std::filesystem::path& path) {
  const OpenFile file(open_for_reading(path));
  // errno is picked up at once, before another call can change it; OpenFile does not close a
  // negative descriptor.
  if (file.fd() < 0) return Error::of(last_error());
  return read_whole(file.fd());
}

Result<std::string> read_file_to_string(const std::filesystem::path& path) {
  const OpenFile file(open_for_reading(path));
  if (file.fd() < 0) return Error::of(last_error());
  return read_whole_to_string(file.fd());
}

}  // namespace kelvarin
