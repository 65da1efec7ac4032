// The qzasset stages: a 200 answer for a large image against read() of it, and 64 KiB ranges of the
// cached music track against a plain memcpy of 64 KiB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "asset_cases.h"
#include "core/asset_scheme.h"
#include "baseline.h"
#include "fixture.h"
#include "ratio_report.h"

namespace kelvarin::bench {

// Times whole-image answers and track-range answers next to a bare read and a bare memcpy of the
// same sizes. The two answer loops take the AppState from their caller, and the BM_ functions hand
// them a fresh fixture state. The image job is built by hand and goes straight to the worker
// stage, while a range passes through the request stage and then the worker stage, both timed. A
// wrong status or body size ends the loop with an error, so a failed answer is not reported as a
// fast one.
void image_answers(benchmark::State& state, AppState& app) {
  for (auto _ : state) {
    Response response = asset_worker_stage(app, AssetJob{kImageRel, std::nullopt, nullptr});
    if (response.status != 200 || response.body.size() != kImageBytes) {
      state.SkipWithError("unexpected answer for the image");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
  }
}

// Has to run before track_range_answers, which gives up on a job that carries no cached track. The
// warm-up answer itself is discarded unchecked.
TrackRanges::TrackRanges(AppState& app) : app(app), url(std::string("/") + kTrackRel) {
  // The first request reads the track from disk and leaves it in the music cache.
  (void)asset_worker_stage(app, asset_request_stage(app, url, std::nullopt));
  // The step is 52428800 / 97 = 540502 bytes, which yields 97 headers: bytes=0-65535, then
  // bytes=540502-606037 and so on. Range ends are inclusive, hence the - 1, and the loop condition
  // keeps the last range inside the track.
  for (std::size_t first = 0; first + kRangeBytes <= kTrackBytes; first += kTrackBytes / 97) {
    headers.push_back("bytes=" + std::to_string(first) + "-" + std::to_string(first + kRangeBytes - 1));
  }
}

void track_range_answers(benchmark::State& state, const TrackRanges& ranges) {
  std::size_t next = 0;
  for (auto _ : state) {
    AssetJob job = asset_request_stage(ranges.app, ranges.url, ranges.headers[next]);
    // Checked before the job is moved into the worker stage; without it the loop could time disk
    // reads under the name of cached ranges.
    if (!job.cached) {
      state.SkipWithError("the track is not in the music cache");
      break;
    }
    Response response = asset_worker_stage(ranges.app, std::move(job));
    if (response.status != 206 || response.body.size() != kRangeBytes) {
      state.SkipWithError("unexpected answer for the range");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
    // With 97 headers, index 96 is followed by 0. The header list must not be empty, because an
    // entry is read before this wrap.
    next = next + 1 == ranges.headers.size() ? 0 : next + 1;
  }
}

namespace {

void BM_Image200(benchmark::State& state) {
  const auto app = fixture_state();
  image_answers(state, *app);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_ReadImageBaseline(benchmark::State& state) {
  const auto path = fixture_root() / kImageRel;
  for (auto _ : state) benchmark::DoNotOptimize(read_into_fresh_buffer(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_Track206(benchmark::State& state) {
  const auto app = fixture_state();
  // The temporary lives until the call returns, and its warm-up request is finished before the
  // timed loop starts.
  track_range_answers(state, TrackRanges(*app));
}

// A hot 64 KiB source: the smallest honest cost of putting the range into a body of its own.
void BM_Memcpy64KiBBaseline(benchmark::State& state) {
  std::vector<char> source(kRangeBytes, 'x');
  std::vector<char> target(kRangeBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kRangeBytes);
    benchmark::DoNotOptimize(target.data());
    // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy as a dead
    // store.
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Image200)->Name("image200/worker_stage")->UseRealTime();
BENCHMARK(BM_ReadImageBaseline)->Name("image200/read_baseline")->UseRealTime();
BENCHMARK(BM_Track206)->Name("track206/request_and_worker_stage")->UseRealTime();
BENCHMARK(BM_Memcpy64KiBBaseline)->Name("track206/memcpy_baseline")->UseRealTime();

// The initializer runs for its side effect. The case names must stay equal to those given to
// BENCHMARK above.
const bool registered = [] {
  comparisons().push_back({"200 answer (worker stage), 20 MB image", "image200/worker_stage",
                           "image200/read_baseline", Comparison::Kind::kAtMost, 1.3});
  comparisons().push_back({"206 answer, 64 KiB of the cached 50 MB track",
                           "track206/request_and_worker_stage", "track206/memcpy_baseline",
                           Comparison::Kind::kAtMost, 4.0});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
