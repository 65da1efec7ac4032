/*
 * Answers two kinds of query, a text search and a route between two map ids, from an index built
 * anew on each run. Both commands check the form of their arguments before indexing starts, then
 * make a Session, whose build must succeed before the index is queried. With --json the answer
 * comes from the world command functions and is printed as they return it; otherwise it is
 * formatted here.
 */
#include "world_cli.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/pack_store.h"
#include "cli/progress.h"
#include "cli/usage_error.h"
#include "core/world/pack_documents.h"
#include "core/world/world_commands.h"
#include "core/world/world_index.h"

namespace kelvarin::pack {

namespace {

using world::WorldIndex;

// The whole text must be a number that fits: "12x" stops at the x, so end falls short and nothing
// is returned. Empty text, a leading plus or space, and overflow are refused through ec.
std::optional<long long> integer(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A pack root as the host's only root, no cache: the command line never writes into the packs' folder.
struct Session {
  explicit Session(const char* dir) {
    state.data_dir = dir;
    state.install_dir = dir;
    state.dev_dir = dir;
    world::WorldOptions options;
    options.locate = world::pack_store_locator(state);
    options.low_priority = false;
    options.warn = [](std::string_view line) { std::cerr << "kelvarin-pack: " << line << "\n"; };
    index = std::make_unique<WorldIndex>(std::move(options));
  }

  // Builds with a progress line on a terminal; false (and a message) when nothing could be indexed.
  bool build(const char* label) {
    Progress progress(label);
    index->start();
    while (true) {
      // The snapshot is drawn before its state is tested, so the last counts are shown before the
      // loop ends. A total of zero is not passed on.
      const world::Progress p = index->progress();
      if (p.total) progress.update(p.done, p.total);
      if (p.state != world::BuildState::Building) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    index->wait();
    progress.finish();
    const world::Progress p = index->progress();
    if (p.state == world::BuildState::Failed) {
      std::cerr << "kelvarin-pack: " << p.message << "\n";
      return false;
    }
    // Skipped documents do not fail the build. The note goes to stderr, which keeps it out of
    // --json output.
    if (p.skipped) std::cerr << "kelvarin-pack: " << p.skipped << " of " << p.total << " documents skipped\n";
    return true;
  }

  // Declared before index and so destroyed after it: the index's locator was made from this
  // object.
  PackRoots state;
  std::unique_ptr<WorldIndex> index;
};

std::string map_text(const world::MapRef& map) {
  return std::to_string(map.id) + " " + map.name + " (pack " + map.pack + ")";
}

// A hit that is itself a map gets only its id at the end, because its name is already printed;
// zone and position are left out when absent.
void print_hit(const world::SearchHit& h) {
  std::cout << world::kind_name(h.kind) << "\t" << h.name;
  if (!h.detail.empty()) std::cout << "  [" << h.detail << "]";
  if (h.kind != world::Kind::Map) std::cout << "\ton " << map_text(h.map);
  else std::cout << "\tmap " << h.map.id;
  if (h.zone) {
    std::cout << " zone " << h.zone->x1 << "," << h.zone->y1 << "-" << h.zone->x2 << "," << h.zone->y2;
  }
  if (h.at) std::cout << " at " << h.at->x << "," << h.at->y;
  std::cout << "\n";
}

}  // namespace

int run_world_search(int argc, char** argv) {
  if (argc < 3) return usage_error("search needs DIR, the pack root, and QUERY");
  if (argc < 4) return usage_error("search needs QUERY, the text to look for, after DIR");
  long long limit = static_cast<long long>(world::kDefaultSearchLimit);
  bool json = false;
  // --limit takes the next argument whatever it is, so "--limit --json" is refused as a bad
  // number. A --limit in last place falls through to the branch that asks for a value.
  for (int k = 4; k < argc; ++k) {
    std::string_view arg = argv[k];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--limit" && k + 1 < argc) {
      auto n = integer(argv[++k]);
      if (!n || *n < 1 || *n > static_cast<long long>(world::kMaxSearchLimit)) {
        return usage_error("search: --limit takes a number from 1 to " + std::to_string(world::kMaxSearchLimit));
      }
      limit = *n;
    } else if (arg == "--limit") {
      return usage_error("search: --limit needs a value");
    } else {
      return usage_error("search: unknown argument " + std::string(arg));
    }
  }
  Session session(argv[2]);
  if (!session.build("kelvarin-pack search: indexing documents")) return 1;
  if (json) {
    // A failed command prints its error to stdout too and ends with 2, while 1 means the index
    // could not be built.
    auto answer = world::world_search_command(*session.index, {{"q", argv[3]}, {"limit", limit}});
    std::cout << (answer ? answer.value() : answer.error()) << "\n";
    return answer ? 0 : 2;
  }
  const world::SearchAnswer answer = session.index->search(argv[3], static_cast<std::size_t>(limit));
  std::cout << answer.total << " match" << (answer.total == 1 ? "" : "es");
  // With 120 matches and 50 results the line reads "120 matches (the first 50 shown)". No match at
  // all still ends with 0.
  if (answer.results.size() < answer.total) std::cout << " (the first " << answer.results.size() << " shown)";
  std::cout << "\n";
  for (const world::SearchHit& h : answer.results) print_hit(h);
  return 0;
}

int run_world_route(int argc, char** argv) {
  if (argc < 3) return usage_error("route needs DIR, the pack root, then FROM and TO, two map ids");
  if (argc < 5)
    return usage_error(argc == 3 ? "route needs FROM and TO, two map ids, after DIR"
                                 : "route needs TO, the map id to go to, after FROM");
  bool json = false;
  for (int k = 5; k < argc; ++k) {
    // Once json is set, a second --json is refused like any other extra argument.
    if (std::string_view(argv[k]) != "--json" || json) {
      return usage_error("route: unexpected argument " + std::string(argv[k]));
    }
    json = true;
  }
  // Ids must fit 32 bits: 2147483648 parses as a long long but is refused here, not cut down to
  // another id.
  auto map_id = [](const char* text) -> std::optional<std::int32_t> {
    auto v = integer(text);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*v);
  };
  auto from = map_id(argv[3]), to = map_id(argv[4]);
  if (!from) return usage_error("route: FROM is a map id, not '" + std::string(argv[3]) + "'");
  if (!to) return usage_error("route: TO is a map id, not '" + std::string(argv[4]) + "'");
  Session session(argv[2]);
  if (!session.build("kelvarin-pack route: indexing documents")) return 1;
  // An unknown id gets its own message on stderr and status 1, with --json too, before a route is
  // asked for.
  for (std::int32_t id : {*from, *to}) {
    if (!session.index->has_map(id)) {
      std::cerr << "kelvarin-pack: map " << id << " does not exist in " << argv[2] << "\n";
      return 1;
    }
  }
  if (json) {
    auto answer = world::world_route_command(*session.index, {{"from", *from}, {"to", *to}});
    std::cout << (answer ? answer.value() : answer.error()) << "\n";
    // The status is read from the answer's text: the quoted word unreachable gives 1, matching the
    // plain output when there is no way.
    return answer ? (answer.value().find("\"unreachable\"") == std::string::npos ? 0 : 1) : 2;
  }
  const world::RouteAnswer answer =
      session.index->route(static_cast<std::int32_t>(*from), static_cast<std::int32_t>(*to));
  if (!answer.reachable) {
    std::cout << "no way from " << *from << " to " << *to << " through gates that open\n";
    return 1;
  }
  if (*from == *to) {
    std::cout << "already there: map " << *from << " is both FROM and TO\n";
    return 0;
  }
  std::cout << answer.steps.size() << " step" << (answer.steps.size() == 1 ? "" : "s") << "\n";
  int n = 0;
  for (const world::RouteStep& s : answer.steps) {
    std::cout << ++n << ". " << map_text(s.map) << ": " << (s.dungeon ? "dungeon " : "gate ") << s.gate_name << " ("
              << s.gate.x << "," << s.gate.y << ") -> " << map_text(s.to);
    if (s.arrive) std::cout << " at " << s.arrive->x << "," << s.arrive->y;
    std::cout << "\n";
  }
  return 0;
}

}  // namespace kelvarin::pack
