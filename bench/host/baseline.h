// The physical floor the host's answers are compared with: plain read() of a file into a new buffer.
#pragma once

#include <cstddef>
#include <filesystem>

namespace kelvarin::bench {

// open, fstat, malloc, read until end of file, close, free. Returns the number of bytes read.
std::size_t read_into_fresh_buffer(const std::filesystem::path& path);

}  // namespace kelvarin::bench
