// Links to a place: kelvarin:map/{id}, optionally ?x={x}&y={y} in game coordinates. Free of GTK: the shell
// hands the page what parse_place_link made of a link, and the page decides whether the map exists.
//
// What the page gets, in both ways below, is one JSON object (the link detail):
//   {"link": "kelvarin:map/2000?x=85&y=46", "map": 2000, "x": 85, "y": 46}   x and y both, or neither
//   {"link": "kelvarin:map/abc", "error": "链接中的地图编号无效"}              a link that does not parse
// - at start, in the start address's fragment: #link= followed by the detail, encoded as encodeURIComponent
//   does (decodeURIComponent(location.hash.slice(6)) gives the JSON text back);
// - in a running window: window.dispatchEvent(new CustomEvent('kelvarin-link', {detail: DETAIL})).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelvarin::shell {

struct PlaceLink {
  std::int64_t map = 0;
  std::optional<std::int64_t> x;  // x and y are given together or not at all
  std::optional<std::int64_t> y;
};

// An argument that names a link of ours (scheme kelvarin:, any case), well formed or not; any other
// argument is no link.
bool is_link_argument(std::string_view argument);

// Fails with the reason in the page's language: the form is not ours, the map id or a coordinate is not a
// number (decimal digits; a coordinate may be negative; both within 32 bits).
Result<PlaceLink> parse_place_link(std::string_view text);

// The detail above, as JSON text; a link that is not UTF-8 has its bad bytes replaced.
std::string link_detail(std::string_view text);

// The start address carrying a link: origin_url#link=<detail encoded>.
std::string start_url_with_link(std::string_view origin_url, std::string_view text);

// The script that hands a link to the running page.
std::string link_event_script(std::string_view text);

// One running instance per data folder: the application id of base_id for that folder (base_id, then an
// element naming the folder by a hash of its absolute path).
std::string application_id_for(std::string_view base_id, const std::filesystem::path& data_dir);

}  // namespace kelvarin::shell
