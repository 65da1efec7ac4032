/*
 * Writes the answers of `map_pyramid` as JSON by joining strings. The ready and building answers
 * share their geometry part through common_fields(), so both describe a pyramid alike. Nothing is
 * escaped: key and reason must be plain text without quotes or backslashes.
 */
#include "pyramid/pyramid_status.h"

#include <algorithm>
#include <cstdio>

namespace kelvarin::pyramid {

namespace {

// Returns bare members without braces, for the callers to wrap. {level}, {column} and {row} stay
// in the URL as literal placeholders.
std::string common_fields(const std::string& key, const Geometry& g) {
  return "\"key\":\"" + key + "\",\"width\":" + std::to_string(g.width) + ",\"height\":" +
         std::to_string(g.height) + ",\"tileSize\":" + std::to_string(g.tile_size) +
         ",\"levels\":" + std::to_string(g.levels) + ",\"format\":\"webp\",\"tileUrl\":\"qztile://localhost/" +
         key + "/{level}/{column}_{row}.webp\"";
}

}  // namespace

std::string ready_answer(const std::string& key, const Geometry& geometry) {
  return "{\"state\":\"ready\"," + common_fields(key, geometry) + "}";
}

std::string building_answer(const std::string& key, const Geometry& geometry, std::uint32_t levels_ready,
                            double progress) {
  char fraction[16];
  // Clamping bounds the text to five characters, so the buffer suffices: 0.45678 gives 0.457, and
  // 1.2 gives 1.000.
  std::snprintf(fraction, sizeof fraction, "%.3f", std::clamp(progress, 0.0, 1.0));
  return "{\"state\":\"building\"," + common_fields(key, geometry) + ",\"levelsReady\":" +
         std::to_string(levels_ready) + ",\"progress\":" + fraction + "}";
}

std::string none_answer(std::string_view reason, std::uint32_t width, std::uint32_t height) {
  return "{\"state\":\"none\",\"reason\":\"" + std::string(reason) + "\",\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + "}";
}

}  // namespace kelvarin::pyramid
