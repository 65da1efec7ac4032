// Files the host benchmarks read: a throw-away set of pack roots, written once per run and removed at exit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "core/app_state.h"

namespace kelvarin::bench {

inline constexpr std::size_t kBucketBytes = 5u << 20;  // a Bucket document full of Chinese text
inline constexpr std::size_t kImageBytes = 20u << 20;  // one large map image
inline constexpr std::size_t kTrackBytes = 50u << 20;  // one long music track
inline constexpr int kPoolImages = 64;                 // images requested together by a page

inline constexpr const char* kBucketRel = "pack30/data/b_5.enc";
inline constexpr const char* kImageRel = "pack30/map/big.png";
inline constexpr const char* kTrackRel = "pack30/bgm/long.enc";
std::string pool_image_rel(std::size_t bytes, int index);

// The pack root everything lives under (the data directory of the state below).
const std::filesystem::path& fixture_root();
// A fresh AppState whose data_dir is the fixture root.
std::unique_ptr<AppState> fixture_state();
// Writes the 64 pool images of that size on first use.
void ensure_pool_images(std::size_t bytes);

}  // namespace kelvarin::bench
