// The qzasset answers while the world index builds in the background (as the host runs it: SCHED_IDLE
// threads, the idle I/O class), against the same answers measured idle in this run (asset_bench.cpp).
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "asset_scheme.h"
#include "fixture.h"
#include "ratio_report.h"
#include "world_fixture.h"

namespace kelvarin::bench {
namespace {

constexpr std::size_t kRangeBytes = 64u << 10;

// Builds the index again and again until stopped.
class BackgroundBuilds {
 public:
  explicit BackgroundBuilds(bool low_priority) {
    index_world_root();  // made before the clock starts
    thread_ = std::thread([this, low_priority] {
      while (!stop_) {
        world::WorldIndex index(index_world_options({}, low_priority));
        index.start();
        index.wait();
        ++builds_;
      }
    });
  }
  ~BackgroundBuilds() {
    stop_ = true;
    thread_.join();
  }
  std::size_t builds() const { return builds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> builds_{0};
  std::thread thread_;
};

void image_while_building(benchmark::State& state, bool low_priority) {
  const auto app = fixture_state();
  BackgroundBuilds builds(low_priority);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the build is well under way
  for (auto _ : state) {
    Response response = asset_worker_stage(*app, AssetJob{kImageRel, std::nullopt, nullptr});
    if (response.status != 200 || response.body.size() != kImageBytes) {
      state.SkipWithError("unexpected answer for the image");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
  }
}

void track_while_building(benchmark::State& state, bool low_priority) {
  const auto app = fixture_state();
  const std::string url = std::string("/") + kTrackRel;
  asset_worker_stage(*app, asset_request_stage(*app, url, std::nullopt));
  std::vector<std::string> headers;
  for (std::size_t first = 0; first + kRangeBytes <= kTrackBytes; first += kTrackBytes / 97) {
    headers.push_back("bytes=" + std::to_string(first) + "-" + std::to_string(first + kRangeBytes - 1));
  }
  BackgroundBuilds builds(low_priority);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::size_t next = 0;
  for (auto _ : state) {
    AssetJob job = asset_request_stage(*app, url, headers[next]);
    Response response = asset_worker_stage(*app, std::move(job));
    if (response.status != 206 || response.body.size() != kRangeBytes) {
      state.SkipWithError("unexpected answer for the range");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
    next = next + 1 == headers.size() ? 0 : next + 1;
  }
}

void BM_ImageIdleBuild(benchmark::State& state) { image_while_building(state, true); }
void BM_ImageNormalBuild(benchmark::State& state) { image_while_building(state, false); }
void BM_TrackIdleBuild(benchmark::State& state) { track_while_building(state, true); }
void BM_TrackNormalBuild(benchmark::State& state) { track_while_building(state, false); }

BENCHMARK(BM_ImageIdleBuild)->Name("world/image200_while_building")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ImageNormalBuild)->Name("diag/world/image200_while_building_normal_priority")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TrackIdleBuild)->Name("world/track206_while_building")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TrackNormalBuild)->Name("diag/world/track206_while_building_normal_priority")->UseRealTime()->MinTime(1.0);

const bool registered = [] {
  comparisons().push_back({"200 answer, 20 MB image, while the index builds", "world/image200_while_building",
                           "image200/worker_stage", Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"  diag: the same, build at normal priority",
                           "diag/world/image200_while_building_normal_priority", "image200/worker_stage",
                           Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"206 answer, 64 KiB cached, while the index builds", "world/track206_while_building",
                           "track206/request_and_worker_stage", Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"  diag: the same, build at normal priority",
                           "diag/world/track206_while_building_normal_priority", "track206/request_and_worker_stage",
                           Comparison::Kind::kAtMost, 1.5});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
