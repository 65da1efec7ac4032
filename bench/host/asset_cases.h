// The qzasset answers measured in several conditions (idle, while the world index builds): the same loop
// each time, so the conditions are all that differs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/app_state.h"

namespace kelvarin::bench {

inline constexpr std::size_t kRangeBytes = 64u << 10;

// 200 answers of the fixture's large image, each from disk.
void image_answers(benchmark::State& state, AppState& app);

// The track read once into the music cache; then 64 KiB ranges spread over it, as an audio element asks.
struct TrackRanges {
  explicit TrackRanges(AppState& app);
  AppState& app;
  std::string url;
  std::vector<std::string> headers;
};
void track_range_answers(benchmark::State& state, const TrackRanges& ranges);

}  // namespace kelvarin::bench
