// Reading pack files through descriptors that were opened once: a whole file, one part of it, or the part
// an answer streams as it is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "shared_buffer.h"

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
std::size_t read_stream(const FileStream& stream, std::uint64_t position, std::uint8_t* into,
                        std::size_t want, std::error_code& error);

// Serves regular files only: the size, or EISDIR for a directory and "not a regular file" for anything
// else. Clears O_NONBLOCK, which the file was opened with so that a FIFO could not block the open.
std::error_code regular_file_size(int fd, std::uint64_t& size);

// The whole file from its start, sized from fstat and grown if it grows meanwhile; a file larger than
// memory fails with ENOMEM.
FileRead read_whole(int fd);
std::error_code read_whole_to_string(int fd, std::string& text);

// Exactly length bytes from offset, or file_shrank() when the file ends before them.
FileRead read_part(int fd, std::uint64_t offset, std::size_t length);

std::error_code file_shrank();
std::error_code not_a_regular_file();

}  // namespace kelvarin
