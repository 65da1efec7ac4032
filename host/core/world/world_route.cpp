// Routes: breadth-first by steps over maps, then, on the maps that lie on some shortest way, the walk
// within each map decides: from where one arrives to the gate taken next, in game coordinates.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/pack_format.h"
#include "core/world/world_search.h"

namespace kelvarin::world {

namespace {

constexpr std::int32_t kUnseen = -1;

MapRef ref_of(const WorldData& world, std::uint32_t m) {
  const MapRow& row = world.maps[m];
  return {row.id, answer_text(world.names.get(row.name)), pack_format::pack_id(row.pack)};
}

constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();

struct Choice {
  double cost;
  std::uint32_t next;
};

// Per-thread arrays over every map and edge, so that a route allocates and clears only what it touched.
struct Scratch {
  std::vector<std::int32_t> ahead, behind;
  std::vector<Choice> cost;
  std::vector<std::uint32_t> queue, layer_nodes, way_edges;
};

Scratch& scratch_for(std::size_t maps, std::size_t edges) {
  thread_local Scratch scratch;
  if (scratch.ahead.size() < maps) {
    scratch.ahead.assign(maps, kUnseen);
    scratch.behind.assign(maps, kUnseen);
  }
  if (scratch.cost.size() < edges) scratch.cost.assign(edges, {0, kEnd});
  return scratch;
}

// Puts back what one route changed, however it returns.
struct ScratchReset {
  Scratch& s;
  ~ScratchReset() {
    for (std::uint32_t m : s.queue) s.ahead[m] = kUnseen;
    for (std::uint32_t m : s.layer_nodes) s.behind[m] = kUnseen;
    for (std::uint32_t e : s.way_edges) s.cost[e] = {0, kEnd};
    s.queue.clear();
    s.layer_nodes.clear();
    s.way_edges.clear();
  }
};

double walk(const Edge& arrived_by, const Edge& next) {
  if (arrived_by.dungeon) return 0;  // a dungeon's exit point is not known
  const double dx = static_cast<double>(next.x) - arrived_by.tx;
  const double dy = static_cast<double>(next.y) - arrived_by.ty;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

RouteAnswer route_world(const WorldData& world, std::int32_t from_id, std::int32_t to_id) {
  RouteAnswer answer;
  const std::int64_t from = world.map_index(from_id), to = world.map_index(to_id);
  if (from < 0 || to < 0) return answer;
  if (from == to) {
    answer.reachable = true;
    return answer;
  }
  const auto n = world.maps.size();
  const auto src = static_cast<std::uint32_t>(from), dst = static_cast<std::uint32_t>(to);
  Scratch& scratch = scratch_for(n, world.edges.size());
  ScratchReset reset{scratch};

  // Steps from the start, until the destination is first reached.
  std::vector<std::int32_t>& ahead = scratch.ahead;
  std::vector<std::uint32_t>& queue = scratch.queue;
  queue.push_back(src);
  ahead[src] = 0;
  for (std::size_t head = 0; head < queue.size() && ahead[dst] == kUnseen; ++head) {
    const std::uint32_t u = queue[head];
    for (std::uint32_t e = world.map_edge[u]; e < world.map_edge[u + 1]; ++e) {
      const std::uint32_t v = world.edges[e].to;
      if (ahead[v] != kUnseen) continue;
      ahead[v] = ahead[u] + 1;
      queue.push_back(v);
      if (v == dst) break;
    }
  }
  if (ahead[dst] == kUnseen) return answer;
  const std::int32_t steps = ahead[dst];

  // Steps to the destination, kept only for maps on a shortest way (ahead + behind == steps).
  std::vector<std::int32_t>& behind = scratch.behind;
  std::vector<std::uint32_t>& layer_nodes = scratch.layer_nodes;
  layer_nodes.push_back(dst);
  behind[dst] = 0;
  for (std::size_t head = 0; head < layer_nodes.size(); ++head) {
    const std::uint32_t v = layer_nodes[head];
    for (std::uint32_t i = world.rev_edge_first[v]; i < world.rev_edge_first[v + 1]; ++i) {
      const std::uint32_t u = world.rev_edge_source[i];
      if (behind[u] != kUnseen || ahead[u] == kUnseen || ahead[u] + behind[v] + 1 != steps) continue;
      behind[u] = behind[v] + 1;
      layer_nodes.push_back(u);
    }
  }

  // Best remaining walk after each edge on a shortest way, from the destination backwards (layer_nodes
  // is in order of distance to it). Ties go to the lower edge index: the fixed order.
  auto on_way = [&](std::uint32_t u, const Edge& edge) {
    return behind[edge.to] != kUnseen && ahead[u] != kUnseen && ahead[edge.to] == ahead[u] + 1;
  };
  // Edges on the way, in decreasing distance to the destination's layer.
  std::vector<std::uint32_t>& way_edges = scratch.way_edges;
  for (std::uint32_t v : layer_nodes) {
    for (std::uint32_t e = world.map_edge[v]; e < world.map_edge[v + 1]; ++e) {
      if (on_way(v, world.edges[e])) way_edges.push_back(e);
    }
  }
  std::vector<Choice>& cost = scratch.cost;
  for (std::uint32_t e : way_edges) {  // nearer the destination first
    const Edge& edge = world.edges[e];
    Choice c{0, kEnd};
    if (edge.to != dst) {
      c.cost = std::numeric_limits<double>::infinity();
      const std::uint32_t v = edge.to;
      for (std::uint32_t f = world.map_edge[v]; f < world.map_edge[v + 1]; ++f) {
        if (!on_way(v, world.edges[f])) continue;
        const double total = walk(edge, world.edges[f]) + cost[f].cost;
        if (total < c.cost) c = {total, f};
      }
    }
    cost[e] = c;
  }

  // The first gate: no walk is counted before it, since where one stands on the start map is not known.
  std::uint32_t first = kEnd;
  double first_cost = std::numeric_limits<double>::infinity();
  for (std::uint32_t e = world.map_edge[src]; e < world.map_edge[src + 1]; ++e) {
    if (!on_way(src, world.edges[e])) continue;
    const double c = cost[e].cost;
    if (c < first_cost) {
      first_cost = c;
      first = e;
    }
  }
  answer.reachable = true;
  std::uint32_t at = src;
  for (std::uint32_t e = first; e != kEnd; e = cost[e].next) {
    const Edge& edge = world.edges[e];
    RouteStep step;
    step.map = ref_of(world, at);
    step.dungeon = edge.dungeon != 0;
    step.gate_name = answer_text(step.dungeon ? world.names.get(edge.name) : world.texts.get(edge.name));
    step.gate = {edge.x, edge.y};
    step.to = ref_of(world, edge.to);
    if (!step.dungeon) step.arrive = Point{edge.tx, edge.ty};
    answer.steps.push_back(std::move(step));
    at = edge.to;
  }
  return answer;
}

}  // namespace kelvarin::world
