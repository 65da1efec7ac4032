// Searches of one, two and three characters (Chinese and Latin) and routes between maps, on the
// 30 000-map index: each query is timed alone, the median and the worst reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "prng.h"
#include "ratio_report.h"
#include "world_fixture.h"

namespace kelvarin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Built at the first call and kept until the program exits, so both benchmarks share one index.
// They call this before their timed loops, which keeps the build out of the samples.
const world::WorldIndex& ready_index() {
  static const std::unique_ptr<world::WorldIndex> index = [] {
    auto built = std::make_unique<world::WorldIndex>(index_world_options());
    built->wait();
    return built;
  }();
  return *index;
}

const char* const kQueries[] = {
    // one character
    "赫", "城", "草", "蝠", "石", "a", "e", "s", "1",
    // two
    "赫拉", "铁匠", "蝙蝠", "精英", "ca", "gu", "wo", "12",
    // three
    "止血草", "药剂师", "青岚镇", "bat", "ald", "cav", "100",
};

// Gathers one sample per query rather than per iteration, since an iteration's mean would hide a
// single slow query. report sorts ms in place, so the order of arrival is lost after it.
struct Spread {
  std::vector<double> ms;
  void add(Clock::duration d) { ms.push_back(std::chrono::duration<double, std::milli>(d).count()); }
  void report(benchmark::State& state) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    // With an even number of samples this is the upper of the two middle ones: of 480 samples,
    // index 240, the 241st smallest.
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
  }
};

void BM_Search(benchmark::State& state) {
  const auto& index = ready_index();
  Spread spread;
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const char* q : kQueries) {
      const auto start = Clock::now();
      auto answer = index.search(q);
      spread.add(Clock::now() - start);
      // Added up after the clock was read, so the bookkeeping stays out of the sample.
      matches += answer.total;
      benchmark::DoNotOptimize(answer.results.data());
    }
  }
  spread.report(state);
  // A mean over all queries of all iterations: 20 iterations of 24 queries divide the total by
  // 480.
  state.counters["matches_per_query"] =
      static_cast<double>(matches) / static_cast<double>(state.iterations() * std::size(kQueries));
}

void BM_Route(benchmark::State& state) {
  const auto& index = ready_index();
  // Pairs of map ids drawn from every bucket of both packs (an id is kept when it names a map).
  kelvarin::pack::Rng rng(5);
  // The generator's seed is fixed, so the same world gives the same pairs in every run. An id may
  // be drawn twice.
  std::vector<std::int32_t> ids;
  const auto& buckets = index_world_buckets();
  while (ids.size() < 400) {
    const std::string& rel = buckets[static_cast<std::size_t>(rng.range(0, static_cast<int>(buckets.size()) - 1))];
    const int bucket = std::stoi(rel.substr(rel.find("b_") + 2));
    // stoi stops at the first character that is not a digit, so a name with "b_12" gives bucket
    // 12, whose ids run from 2400 to 2599.
    const std::int32_t id = bucket * 200 + rng.range(0, 199);
    auto hit = index.search(std::to_string(id), 1);
    if (!hit.results.empty() && hit.results[0].kind == world::Kind::Map && hit.results[0].map.id == id) ids.push_back(id);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  // Neighbours are paired without overlap, so 400 ids make 200 pairs, and 5 iterations give 1000
  // samples.
  for (std::size_t i = 0; i + 1 < ids.size(); i += 2) pairs.emplace_back(ids[i], ids[i + 1]);
  Spread spread;
  std::size_t reachable = 0, steps = 0;
  for (auto _ : state) {
    for (const auto& [from, to] : pairs) {
      const auto start = Clock::now();
      auto answer = index.route(from, to);
      spread.add(Clock::now() - start);
      reachable += answer.reachable;
      steps += answer.steps.size();
    }
  }
  spread.report(state);
  state.counters["reachable_share"] =
      static_cast<double>(reachable) / static_cast<double>(state.iterations() * pairs.size());
  // The mean is taken over the reachable answers, not over all pairs; 0 avoids a division by zero
  // when there were none.
  state.counters["steps_mean"] = reachable ? static_cast<double>(steps) / static_cast<double>(reachable) : 0;
}

BENCHMARK(BM_Search)->Name("world/search")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Route)->Name("world/route")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The baseline name is empty because these rows hold a counter to a fixed limit in milliseconds.
// The last string must match a counter name set by Spread::report.
const bool registered = [] {
  comparisons().push_back({"world search, 1-3 characters: median", "world/search", "",
                           Comparison::Kind::kCounterAtMost, 1.0, "median_ms"});
  comparisons().push_back({"world search, 1-3 characters: worst", "world/search", "",
                           Comparison::Kind::kCounterAtMost, 5.0, "worst_ms"});
  comparisons().push_back({"world route between two maps: worst", "world/route", "",
                           Comparison::Kind::kCounterAtMost, 2.0, "worst_ms"});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
