// Ranges cost their own length, not the file's: 10 bytes at the end of a 2 GB sparse file against the
// same range of a 1 KB file. And the cost of a music cache miss (the whole track read into memory) by
// track size, against one 64 KiB range read from the file, which chose the cache limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/asset_scheme.h"
#include "fixture.h"
#include "ratio_report.h"
#include "core/file_read.h"

namespace kelvarin::bench {
namespace {

constexpr std::uint64_t kMiB = 1ull << 20;

// A sparse file of size bytes starting with a PNG signature, written once per run.
std::string sparse_rel(std::uint64_t size) {
  const std::string rel = "pack30/sparse/" + std::to_string(size) + ".png";
  const auto path = fixture_root() / rel;
  std::filesystem::create_directories(path.parent_path());
  if (!std::filesystem::exists(path)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool ok =
        fd >= 0 && ::write(fd, "\x89PNG", 4) == 4 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) return {};
  }
  return rel;
}

void BM_RangeAtTheEnd(benchmark::State& state) {
  const auto size = static_cast<std::uint64_t>(state.range(0));
  const std::string rel = sparse_rel(size);
  if (rel.empty()) {
    state.SkipWithError("cannot write the sparse file");
    return;
  }
  const auto app = fixture_state();
  for (auto _ : state) {
    Response response = asset_worker_stage(*app, AssetJob{rel, "bytes=-10", nullptr});
    if (response.status != 206 || response.body.size() != 10) {
      state.SkipWithError("unexpected answer for the range");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
  }
}

// A miss reads the whole track into one buffer; sparse, so this is the cost of memory, not of the disk.
void BM_MusicMiss(benchmark::State& state) {
  const std::string rel = sparse_rel(static_cast<std::uint64_t>(state.range(0)) * kMiB);
  const auto path = fixture_root() / rel;
  for (auto _ : state) {
    auto read = read_file(path);
    if (!read) {
      state.SkipWithError("cannot read the track");
      break;
    }
    benchmark::DoNotOptimize(read.value()->data());
  }
}

// What a request for a track left out of the cache costs instead: its own 64 KiB.
void BM_UncachedRange(benchmark::State& state) {
  const std::string rel = sparse_rel(kMusicCacheLimit + kMiB);
  const auto app = fixture_state();
  std::uint64_t first = 0;
  for (auto _ : state) {
    const std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(first + 65535);
    Response response = asset_worker_stage(*app, AssetJob{rel, range, nullptr});
    if (response.status != 206 || response.body.size() != 65536) {
      state.SkipWithError("unexpected answer for the range");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
    first = (first + 7 * 65536) % kMusicCacheLimit;
  }
}

BENCHMARK(BM_RangeAtTheEnd)->Name("range_end/2GB")->Arg(int64_t{2048} << 20)->UseRealTime();
BENCHMARK(BM_RangeAtTheEnd)->Name("range_end/1KB_baseline")->Arg(1024)->UseRealTime();
BENCHMARK(BM_MusicMiss)
    ->Name("diag/music_miss_mib")
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncachedRange)->Name("diag/uncached_range_64KiB")->UseRealTime();

const bool registered = [] {
  comparisons().push_back({"206 answer, 10 bytes at the end of a 2 GB file", "range_end/2GB/2147483648",
                           "range_end/1KB_baseline/1024", Comparison::Kind::kAtMost, 10.0});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
