#include "shared_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvarin {

std::unique_ptr<Buffer> Buffer::allocate(std::size_t size) {
  std::unique_ptr<Buffer> buffer(new Buffer());
  buffer->resize(size);
  return buffer;
}

SharedBuffer Buffer::copy_of(std::string_view bytes) {
  auto buffer = allocate(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer->mutable_data(), bytes.data(), bytes.size());
  return buffer;
}

Buffer::~Buffer() { std::free(data_); }

void Buffer::resize(std::size_t size) {
  if (size == 0) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    return;
  }
  // realloc, unlike a vector's resize, does not zero-fill bytes that a read overwrites anyway.
  void* grown = std::realloc(data_, size);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(grown);
  size_ = size;
}

Slice Slice::whole(SharedBuffer buffer) {
  const std::size_t size = buffer ? buffer->size() : 0;
  return Slice{std::move(buffer), 0, size};
}

const std::uint8_t* Slice::data() const {
  static constexpr std::uint8_t kNothing[1] = {0};
  return buffer && buffer->data() ? buffer->data() + offset : kNothing;
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::error_code last_error() { return {errno, std::system_category()}; }

// Reads until end of file or a full buffer; returns the count read, or -1 with errno set.
ssize_t read_fully(int fd, std::uint8_t* into, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, into + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Pack files are plain files; a FIFO would block the open and a device may never end.
class ReadErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "kelvarin.read"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code not_a_regular_file() {
  static const ReadErrorCategory category;
  return {1, category};
}

// Opens a regular file for reading without ever blocking on a special file; sets size_hint from fstat.
std::error_code open_regular(const std::filesystem::path& path, int& fd_out, std::size_t& size_hint) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return last_error();
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const auto error = last_error();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A directory keeps the system's own description ("Is a directory").
    return S_ISDIR(info.st_mode) ? std::error_code(EISDIR, std::system_category()) : not_a_regular_file();
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_out = fd;
  size_hint = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  return {};
}

// Reads the whole file into store (Buffer or std::string), sized from the hint and grown if the file grows.
template <typename Store, typename DataOf>
std::error_code fill(int fd, std::size_t capacity, Store& store, DataOf data_of) {
  store.resize(capacity);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = read_fully(fd, data_of(store) + filled, capacity - filled);
    if (n < 0) return last_error();
    filled += static_cast<std::size_t>(n);
    if (filled < capacity) break;
    // Full: probe for more before growing, so the usual case allocates exactly once.
    std::uint8_t probe[4096];
    const ssize_t extra = read_fully(fd, probe, sizeof probe);
    if (extra < 0) return last_error();
    if (extra == 0) break;
    capacity = std::max<std::size_t>(capacity * 2, capacity + 65536);
    store.resize(capacity);
    std::memcpy(data_of(store) + filled, probe, static_cast<std::size_t>(extra));
    filled += static_cast<std::size_t>(extra);
  }
  if (filled != store.size()) store.resize(filled);
  return {};
}

template <typename Store, typename DataOf>
std::error_code read_whole(const std::filesystem::path& path, Store& store, DataOf data_of) {
  int raw_fd = -1;
  std::size_t size_hint = 0;
  if (const auto error = open_regular(path, raw_fd, size_hint)) return error;
  FileDescriptor fd(raw_fd);
  try {
    return fill(fd.get(), size_hint, store, data_of);
  } catch (const std::bad_alloc&) {
    // A file larger than memory is a failed read, not the end of the program.
    return {ENOMEM, std::system_category()};
  } catch (const std::length_error&) {
    return {ENOMEM, std::system_category()};
  }
}

}  // namespace

FileRead read_file(const std::filesystem::path& path) {
  std::unique_ptr<Buffer> buffer;
  try {
    buffer = Buffer::allocate(0);
  } catch (const std::bad_alloc&) {
    return {nullptr, {ENOMEM, std::system_category()}};
  }
  const auto error = read_whole(path, *buffer, [](Buffer& b) { return b.mutable_data(); });
  if (error) return {nullptr, error};
  return {std::move(buffer), {}};
}

std::error_code read_file_to_string(const std::filesystem::path& path, std::string& text) {
  return read_whole(path, text, [](std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); });
}

}  // namespace kelvarin
