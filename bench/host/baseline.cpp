/*
 * Reads a whole file into newly allocated memory with bare system calls, giving the benchmarks a
 * cost to set their own answers against.
 */
#include "baseline.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace kelvarin::bench {

std::size_t read_into_fresh_buffer(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  struct stat info {};
  ::fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  // The memory is left uninitialised, so no time goes into filling it before the read.
  auto* buffer = static_cast<char*>(std::malloc(size));
  std::size_t got = 0;
  while (got < size) {
    // A read may return less than asked for, so each one continues at the offset reached so far.
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  benchmark::DoNotOptimize(buffer);
  benchmark::ClobberMemory();
  std::free(buffer);
  ::close(fd);
  return got;
}

}  // namespace kelvarin::bench
