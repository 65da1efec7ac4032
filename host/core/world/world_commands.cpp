/*
 * Answers the status, search and route commands with JSON text. Each command checks its arguments,
 * starts the index, asks it one question and turns the answer into an ordered JSON object.
 * Argument errors are returned before the index is touched. Optional values are left out of the
 * answer, not written as null, so a reader must test whether a key is present.
 */
#include "core/world/world_commands.h"

#include <nlohmann/json.hpp>

#include "core/bridge_args.h"

namespace kelvarin::world {

namespace {

using bridge::integer_in;
using bridge::invalid_arg;
using bridge::required_arg;
using Json = nlohmann::ordered_json;

const char* rank_name(MatchRank rank) {
  switch (rank) {
    case MatchRank::Exact: return "exact";
    case MatchRank::Prefix: return "prefix";
    case MatchRank::Substring: return "substring";
  }
  // Reached only by a value outside the enumerators; it falls back to the weakest rank.
  return "substring";
}

Json map_json(const MapRef& map) { return Json{{"id", map.id}, {"name", map.name}, {"pack", map.pack}}; }

// The common keys come first, then those of the hit's kind. ordered_json keeps insertion order, so
// the order of these statements is the order in the output.
Json hit_json(const SearchHit& h) {
  Json j;
  j["kind"] = kind_name(h.kind);
  j["name"] = h.name;
  j["match"] = rank_name(h.match);
  j["map"] = map_json(h.map);
  if (h.at) j["at"] = Json{{"x", h.at->x}, {"y", h.at->y}};
  if (h.zone) j["zone"] = Json{{"x1", h.zone->x1}, {"y1", h.zone->y1}, {"x2", h.zone->x2}, {"y2", h.zone->y2}};
  j["detail"] = h.detail;
  if (!h.icon.empty()) j["icon"] = h.icon;
  // There is no default, so a compiler that warns about unhandled enumerators can point here when
  // a kind is added.
  switch (h.kind) {
    case Kind::Map: j["category"] = h.category; break;
    case Kind::Monster:
      j["lv1"] = h.lv1;
      j["lv2"] = h.lv2;
      j["pet"] = h.pet;
      break;
    case Kind::Item: j["gather"] = h.gather; break;
    case Kind::Dungeon:
      j["floors"] = h.floors;
      if (!h.tn.empty()) j["tn"] = h.tn;
      if (h.to) j["to"] = *h.to;
      break;
    case Kind::Npc: break;
  }
  return j;
}

// Invalid UTF-8 never reaches here (documents and arguments are checked), but a dump must not throw.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

Result<std::string> world_status_command(WorldIndex& index, const nlohmann::json&) {
  // Started before progress is read, so that asking for the status is enough to set the build
  // going.
  index.start();
  const Progress p = index.progress();
  Json j;
  j["state"] = p.state == BuildState::Ready ? "ready" : p.state == BuildState::Failed ? "failed" : "building";
  j["done"] = p.done;
  j["total"] = p.total;
  j["skipped"] = p.skipped;
  if (p.state == BuildState::Failed) j["message"] = p.message;
  return dump(j);
}

Result<std::string> world_search_command(WorldIndex& index, const nlohmann::json& args) {
  constexpr std::string_view kName = "world_search";
  auto q = required_arg(args, kName, "q");
  if (!q) return Error{q.error()};
  // Checked here because get<std::string>() below throws on any other type. A q of 5 is reported
  // as a number where a string was expected.
  if (!q.value()->is_string()) {
    return invalid_arg(kName, "q", std::string("invalid type: ") + q.value()->type_name() + ", expected a string");
  }
  std::size_t limit = kDefaultSearchLimit;
  // A missing limit keeps the default. An explicit null counts as present and goes through the
  // integer check like any other value.
  if (args.contains("limit")) {
    auto n = integer_in(args["limit"], kName, "limit", 1, static_cast<std::int64_t>(kMaxSearchLimit));
    if (!n) return Error{n.error()};
    limit = static_cast<std::size_t>(n.value());
  }
  std::size_t offset = 0;
  if (args.contains("offset")) {
    auto n = integer_in(args["offset"], kName, "offset", 0, static_cast<std::int64_t>(kMaxSearchOffset));
    if (!n) return Error{n.error()};
    offset = static_cast<std::size_t>(n.value());
  }
  // Reached only with valid arguments, so a refused search does not start a build.
  index.start();
  const SearchAnswer answer = index.search(q.value()->get<std::string>(), limit, offset);
  Json j;
  j["total"] = answer.total;
  Json results = Json::array();
  for (const SearchHit& h : answer.results) results.push_back(hit_json(h));
  j["results"] = std::move(results);
  // Written only when true; a missing key means the answer is not partial.
  if (answer.partial) j["partial"] = true;
  return dump(j);
}

Result<std::string> world_route_command(WorldIndex& index, const nlohmann::json& args) {
  constexpr std::string_view kName = "world_route";
  // Map ids are 32-bit, so the range is checked on the 64-bit values before the casts below narrow
  // them.
  constexpr std::int64_t kLow = INT32_MIN, kHigh = INT32_MAX;
  auto from = required_arg(args, kName, "from");
  if (!from) return Error{from.error()};
  auto from_id = integer_in(*from.value(), kName, "from", kLow, kHigh);
  if (!from_id) return Error{from_id.error()};
  auto to = required_arg(args, kName, "to");
  if (!to) return Error{to.error()};
  auto to_id = integer_in(*to.value(), kName, "to", kLow, kHigh);
  if (!to_id) return Error{to_id.error()};
  index.start();
  const RouteAnswer answer =
      index.route(static_cast<std::int32_t>(from_id.value()), static_cast<std::int32_t>(to_id.value()));
  Json j;
  // Either unreachable or steps is present, not both. A reachable route without steps still gives
  // an empty array.
  if (!answer.reachable) {
    j["unreachable"] = true;
  } else {
    Json steps = Json::array();
    for (const RouteStep& s : answer.steps) {
      Json step;
      step["map"] = map_json(s.map);
      step["via"] = s.dungeon ? "dungeon" : "gate";
      step["gate"] = Json{{"name", s.gate_name}, {"x", s.gate.x}, {"y", s.gate.y}};
      step["to"] = map_json(s.to);
      // The arrival point is optional: tx and ty appear together or not at all.
      if (s.arrive) {
        step["tx"] = s.arrive->x;
        step["ty"] = s.arrive->y;
      }
      steps.push_back(std::move(step));
    }
    j["steps"] = std::move(steps);
  }
  // Set apart from the branches above, so it can accompany an unreachable answer as well as a
  // route.
  if (answer.partial) j["partial"] = true;
  return dump(j);
}

}  // namespace kelvarin::world
