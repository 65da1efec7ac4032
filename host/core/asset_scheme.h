// The qzasset scheme, in two stages: a cheap request stage on the event-loop thread and a blocking
// worker stage that reads the file and builds the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "core/response.h"
#include "core/shared_buffer.h"

namespace kelvarin {

// Music tracks up to this size are read whole into the music cache; larger ones are left out of it and
// each request reads only its part of the file.
inline constexpr std::uint64_t kMusicCacheLimit = std::uint64_t{64} << 20;
// An answer longer than this is streamed from the file as it is sent instead of being read first.
inline constexpr std::uint64_t kStreamAnswersAbove = std::uint64_t{64} << 20;

struct AssetJob {
  std::string rel_path;
  std::optional<std::string> range;
  SharedBuffer cached;  // the music cache's bytes for rel_path, when it held them
};

// url_path is the URL's path without its query; range_header is the raw "range" value if present.
AssetJob asset_request_stage(AppState& state, std::string_view url_path,
                             std::optional<std::string_view> range_header);

// Runs on a blocking worker: 200 or 206 with the content, 404 "Not Found", or 500 with the read error. A
// range costs its own length, not the file's: only that part is read, or streamed when it is long.
Response asset_worker_stage(AppState& state, AssetJob job);

}  // namespace kelvarin
