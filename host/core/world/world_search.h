// Search and routes over an assembled WorldData.
#pragma once

#include <string>
#include <string_view>

#include "core/world/world_data.h"
#include "core/world/world_index.h"

namespace kelvarin::world {

// Every text an answer carries (names, details, a map's name in each hit or step) is cut to this many
// characters (code points), "…" added: a record named with megabytes of text must not make each answer
// that names it as large. An icon path longer than kMaxAnswerPath (no file has such a name) is left out.
inline constexpr std::size_t kMaxAnswerChars = 256;
inline constexpr std::size_t kMaxAnswerPath = 4096;
std::string answer_text(std::string_view text);

// folded_q: the query already trimmed and lower-cased (fold_query); the results from offset on.
SearchAnswer search_world(const WorldData& world, std::string_view folded_q, std::size_t limit,
                          std::size_t offset = 0);

RouteAnswer route_world(const WorldData& world, std::int32_t from, std::int32_t to);

}  // namespace kelvarin::world
