// The qzasset answers while the world index builds in the background (as the host runs it: SCHED_IDLE
// threads, the idle I/O class), against the same answers measured idle in this run (asset_bench.cpp).
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "asset_cases.h"
#include "fixture.h"
#include "ratio_report.h"
#include "world_fixture.h"

namespace kelvarin::bench {
namespace {

// Builds the index again and again until stopped.
class BackgroundBuilds {
 public:
  // The world is made on the caller's thread, so the first build does not include generating it.
  // One outer thread runs the loop, while threads sets how many threads the index itself may use;
  // 0 keeps the count index_world_options chose.
  explicit BackgroundBuilds(bool low_priority, unsigned threads = 0) {
    index_world_root();  // made before the clock starts
    thread_ = std::thread([this, low_priority, threads] {
      // The flag is read between builds only, so a build once begun runs to its end. Each round
      // constructs a new index without a cache file, which keeps the load going for as long as the
      // measurement lasts.
      while (!stop_) {
        world::WorldOptions options = index_world_options({}, low_priority);
        if (threads) options.threads = threads;
        world::WorldIndex index(std::move(options));
        index.start();
        index.wait();
        ++builds_;
      }
    });
  }
  // Stops the loop, then waits for the build in progress, so this can take about as long as one
  // build. The join is required: the thread uses this object's members, and destroying a joinable
  // std::thread ends the program.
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

// The library may call a benchmark several times while it settles on an iteration count, and each
// call starts its own builder and pauses again. builds lives until image_answers has returned, so
// the load covers the whole timed loop; the pause comes before that loop and is not counted.
void image_while_building(benchmark::State& state, bool low_priority, unsigned threads = 0) {
  const auto app = fixture_state();
  BackgroundBuilds builds(low_priority, threads);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the build is well under way
  image_answers(state, *app);
}

void track_while_building(benchmark::State& state, bool low_priority) {
  const auto app = fixture_state();
  // Prepared before the builder starts, so that this set-up does not compete with the build.
  const TrackRanges ranges(*app);
  BackgroundBuilds builds(low_priority);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  track_range_answers(state, ranges);
}

void BM_ImageIdleBuild(benchmark::State& state) { image_while_building(state, true); }
void BM_ImageNormalBuild(benchmark::State& state) { image_while_building(state, false); }
// Build threads on every core: here the scheduler class decides who waits.
void BM_ImageIdleBuildAllCores(benchmark::State& state) {
  // hardware_concurrency() may return 0 when the count is unknown; the builder then keeps the
  // default thread count.
  image_while_building(state, true, std::thread::hardware_concurrency());
}
void BM_ImageNormalBuildAllCores(benchmark::State& state) {
  image_while_building(state, false, std::thread::hardware_concurrency());
}
void BM_TrackIdleBuild(benchmark::State& state) { track_while_building(state, true); }
void BM_TrackNormalBuild(benchmark::State& state) { track_while_building(state, false); }

// Real time matters here: CPU time would leave out the time an answer spends waiting for a core,
// which is the effect being measured. MinTime is then counted in wall-clock seconds too.
BENCHMARK(BM_ImageIdleBuild)->Name("world/image200_while_building")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ImageNormalBuild)->Name("diag/world/image200_while_building_normal_priority")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ImageIdleBuildAllCores)->Name("diag/world/image200_while_building_all_cores")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ImageNormalBuildAllCores)->Name("diag/world/image200_while_building_all_cores_normal_priority")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TrackIdleBuild)->Name("world/track206_while_building")->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TrackNormalBuild)->Name("diag/world/track206_while_building_normal_priority")->UseRealTime()->MinTime(1.0);

// Runs as the initialiser of a namespace constant, so the rows are added during static
// initialisation. The second string of each row must equal a Name() given above, and the third
// names the idle case it is compared with. With the limit 1.5, an idle answer of 2 ms allows 3 ms
// under load.
const bool registered = [] {
  comparisons().push_back({"200 answer, 20 MB image, while the index builds", "world/image200_while_building",
                           "image200/worker_stage", Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"  diag: the same, build at normal priority",
                           "diag/world/image200_while_building_normal_priority", "image200/worker_stage",
                           Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"  diag: image, the build on every core, SCHED_IDLE", "diag/world/image200_while_building_all_cores",
                           "image200/worker_stage", Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"  diag: image, the build on every core, normal priority",
                           "diag/world/image200_while_building_all_cores_normal_priority", "image200/worker_stage",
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
