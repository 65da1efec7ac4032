// kelvarin-pack search / route: the host's world index, run over a pack root from the command line.
#pragma once

namespace kelvarin::pack {

// kelvarin-pack search DIR QUERY [--limit N] [--json]
int run_world_search(int argc, char** argv);
// kelvarin-pack route DIR FROM TO [--json]
int run_world_route(int argc, char** argv);

}  // namespace kelvarin::pack
