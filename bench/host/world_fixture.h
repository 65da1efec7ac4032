// The world-index benchmarks' world: the demo generator's 30 000 maps, each record fattened with more NPCs,
// encounter and gathering zones until the Bucket documents pass 400 MB. Made once, kept between runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/world/world_index.h"

namespace kelvarin::bench {

inline constexpr int kWorldMaps = 30000;
inline constexpr std::uint64_t kWorldTargetBytes = 400ull << 20;

// The pack root (KELVARIN_BENCH_INDEX_WORLD, default /tmp/kelvarin-index-world), made on first use.
const std::filesystem::path& index_world_root();
// The Bucket documents of both packs that hold a listed map (pack-relative paths) and their total size.
const std::vector<std::string>& index_world_buckets();
std::uint64_t index_world_bucket_bytes();

// Options for an index over that world: no cache unless given, threads as the host's default.
world::WorldOptions index_world_options(const std::filesystem::path& cache_file = {}, bool low_priority = false);
unsigned index_world_threads();

}  // namespace kelvarin::bench
