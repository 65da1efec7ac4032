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

}  // namespace

FileRead read_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {nullptr, last_error()};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {nullptr, last_error()};

  // The size is only a hint: the file may change under us, and some files report 0.
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  auto buffer = Buffer::allocate(capacity);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = read_fully(fd.get(), buffer->mutable_data() + filled, capacity - filled);
    if (n < 0) return {nullptr, last_error()};
    filled += static_cast<std::size_t>(n);
    if (filled < capacity) break;
    // Full: probe for more before growing, so the usual case allocates exactly once.
    std::uint8_t probe[4096];
    const ssize_t extra = read_fully(fd.get(), probe, sizeof probe);
    if (extra < 0) return {nullptr, last_error()};
    if (extra == 0) break;
    capacity = std::max<std::size_t>(capacity * 2, capacity + 65536);
    buffer->resize(capacity);
    std::memcpy(buffer->mutable_data() + filled, probe, static_cast<std::size_t>(extra));
    filled += static_cast<std::size_t>(extra);
  }
  if (filled != buffer->size()) buffer->resize(filled);
  return {std::move(buffer), {}};
}

}  // namespace kelvarin
