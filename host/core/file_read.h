// Reading pack files through descriptors that were opened once: a whole file, one part of it, or the part
// an answer streams as it is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/result.h"
#include "core/shared_buffer.h"

namespace kelvarin {

// An open file, closed when its last holder lets go.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

using SharedFile = std::shared_ptr<const OpenFile>;

// length bytes of an open file from offset on, read only while an answer is being sent.
struct FileStream {
  SharedFile file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Reads up to want bytes at position (0 to length) of the stream: the count read, 0 only at its end. A
// file that has become shorter than the stream promised fails with file_shrank(): the stream never ends
// early as if complete, and it only ever reads the file it was opened on.
Result<std::size_t> read_stream(const FileStream& stream, std::uint64_t position, std::uint8_t* into,
                                std::size_t want);

// Serves regular files only: the size, or EISDIR for a directory and "not a regular file" for anything
// else. Clears O_NONBLOCK, which the file was opened with so that a FIFO could not block the open.
Result<std::uint64_t> regular_file_size(int fd);

// The whole file from its start, sized from fstat and grown if it grows meanwhile; a file larger than
// memory fails with ENOMEM. The string form is for documents that end up as text: one copy, not two.
Result<SharedBuffer> read_whole(int fd);
Result<std::string> read_whole_to_string(int fd);

// Exactly length bytes from offset, or file_shrank() when the file ends before them.
Result<SharedBuffer> read_part(int fd, std::uint64_t offset, std::size_t length);

// The same by path, for files of our own (caches, fixtures). Anything but a regular file (a FIFO, a
// device) fails without blocking.
Result<SharedBuffer> read_file(const std::filesystem::path& path);
Result<std::string> read_file_to_string(const std::filesystem::path& path);

std::error_code file_shrank();
std::error_code not_a_regular_file();

}  // namespace kelvarin
