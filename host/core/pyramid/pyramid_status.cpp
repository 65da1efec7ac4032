/*
 * Turns a pyramid's key and geometry, or a reason for having none, into JSON text, without keeping
 * any state between calls.
 */
#include "core/pyramid/pyramid_status.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kelvarin::pyramid {

namespace {

using Json = nlohmann::ordered_json;

// The ready and building answers share these fields, and ordered_json writes them in this order.
// The braces in tileUrl go out literally, as fields for the caller to fill in.
Json with_geometry(std::string_view state, const std::string& key, const Geometry& g) {
  return Json{{"state", state},
              {"key", key},
              {"width", g.width},
              {"height", g.height},
              {"tileSize", g.tile_size},
              {"levels", g.levels},
              {"format", "webp"},
              {"tileUrl", "qztile://localhost/" + key + "/{level}/{column}_{row}.webp"}};
}

}  // namespace

std::string ready_answer(const std::string& key, const Geometry& geometry) {
  return with_geometry("ready", key, geometry).dump();
}

std::string building_answer(const std::string& key, const Geometry& geometry, std::uint32_t levels_ready,
                            double progress) {
  Json answer = with_geometry("building", key, geometry);
  // Both fields follow the geometry, since insertion order is kept. A progress of 0.12345 goes out
  // as 0.123, and 1.2 as 1.
  answer["levelsReady"] = levels_ready;
  // Three decimals: the page shows a percentage.
  answer["progress"] = std::round(std::clamp(progress, 0.0, 1.0) * 1000) / 1000;
  return answer.dump();
}

std::string none_answer(std::string_view reason, std::uint32_t width, std::uint32_t height) {
  return Json{{"state", "none"}, {"reason", reason}, {"width", width}, {"height", height}}.dump();
}

}  // namespace kelvarin::pyramid
