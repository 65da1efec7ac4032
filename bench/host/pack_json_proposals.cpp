// Candidate ways for read_pack_json to read and check a document, measured beside the real command so
// the proposed fix is backed by figures from the same run. None of this is used by the host.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <latch>
#include <stdexcept>

#include "fixture.h"
#include "ratio_report.h"
#include "core/file_read.h"
#include "shell/runtime.h"
#include "core/utf8.h"

namespace kelvarin::bench {
namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The largest cut at or before end that does not split a character: UTF-8 is self-synchronising, so
// pieces cut before a non-continuation byte validate exactly as the whole does.
std::size_t cut_before_character(const std::uint8_t* data, std::size_t begin, std::size_t end) {
  std::size_t cut = end;
  for (int back = 0; back < 4 && cut > begin && is_continuation(data[cut - 1]); ++back) --cut;
  if (cut > begin && data[cut - 1] >= 0xC0) --cut;  // a lead byte whose sequence may go on
  return cut;
}

std::unique_ptr<Buffer> open_and_size(const std::filesystem::path& path, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  struct stat info {};
  ::fstat(fd, &info);
  return Buffer::allocate(static_cast<std::size_t>(info.st_size));
}

// Reads in chunks small enough to stay in L2 and validates each chunk right behind the read.
bool read_validating_in_chunks(const std::filesystem::path& path, std::size_t chunk) {
  int fd = -1;
  auto buffer = open_and_size(path, fd);
  std::uint8_t* data = buffer->mutable_data();
  const std::size_t size = buffer->size();
  std::size_t filled = 0, checked = 0;
  bool valid = true;
  while (filled < size) {
    const ssize_t n = ::read(fd, data + filled, std::min(chunk, size - filled));
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
    const std::size_t cut = filled == size ? filled : cut_before_character(data, checked, filled);
    if (valid && validate_utf8(data + checked, cut - checked)) valid = false;
    checked = cut;
  }
  ::close(fd);
  benchmark::DoNotOptimize(data);
  return valid;
}

// Reads whole, then validates the pieces on the blocking pool and on this thread at once.
bool read_then_validate_in_parallel(const std::filesystem::path& path, int pieces) {
  auto read = read_file(path);
  const std::uint8_t* data = read.value()->data();
  const std::size_t size = read.value()->size();
  std::vector<std::size_t> cuts{0};
  for (int p = 1; p < pieces; ++p) cuts.push_back(cut_before_character(data, cuts.back(), size * p / pieces));
  cuts.push_back(size);
  std::atomic<bool> valid = true;
  std::latch done(pieces - 1);
  for (int p = 1; p < pieces; ++p) {
    shell::spawn_blocking([&, p] {
      if (validate_utf8(data + cuts[p], cuts[p + 1] - cuts[p])) valid = false;
      done.count_down();
    });
  }
  if (validate_utf8(data, cuts[1])) valid = false;
  done.wait();
  return valid;
}

// Maps the file instead of copying it, and validates the page cache in place. A file truncated while it
// is mapped raises SIGBUS, which is why this is only a measurement.
bool map_and_validate(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  ::fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const bool valid = !validate_utf8(static_cast<const std::uint8_t*>(map), size);
  ::munmap(map, size);
  return valid;
}

void BM_Mapped(benchmark::State& state) {
  const auto path = fixture_root() / kBucketRel;
  for (auto _ : state) {
    if (!map_and_validate(path)) {
      state.SkipWithError("the document did not validate");
      break;
    }
  }
}

void BM_Chunked(benchmark::State& state) {
  const auto path = fixture_root() / kBucketRel;
  for (auto _ : state) {
    if (!read_validating_in_chunks(path, static_cast<std::size_t>(state.range(0)))) {
      state.SkipWithError("the document did not validate");
      break;
    }
  }
}

void BM_Parallel(benchmark::State& state) {
  const auto path = fixture_root() / kBucketRel;
  for (auto _ : state) {
    if (!read_then_validate_in_parallel(path, static_cast<int>(state.range(0)))) {
      state.SkipWithError("the document did not validate");
      break;
    }
  }
}

BENCHMARK(BM_Chunked)->Name("diag/pack_json/proposed_chunked")->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();
BENCHMARK(BM_Mapped)->Name("diag/pack_json/proposed_mmap")->UseRealTime();
BENCHMARK(BM_Parallel)->Name("diag/pack_json/proposed_parallel")->Arg(2)->Arg(4)->UseRealTime();

const bool registered = [] {
  for (const char* variant : {"proposed_chunked/65536", "proposed_chunked/262144", "proposed_parallel/2",
                              "proposed_parallel/4", "proposed_mmap"}) {
    comparisons().push_back({std::string("  diag: read + validate, ") + variant,
                             std::string("diag/pack_json/") + variant, "pack_json/read_baseline",
                             Comparison::Kind::kAtMost, 1.5});
  }
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
