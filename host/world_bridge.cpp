/*
 * Each world command looks up the WorldIndex managed by the app and passes it, with the page's
 * arguments, to its function in world; while there is no index, the page gets an error instead.
 * AppState has to be managed before manage_world_index runs, because the index options are built
 * from it.
 */
#include "world_bridge.h"

#include <nlohmann/json.hpp>

#include "app_state.h"
#include "pack_documents.h"
#include "world_commands.h"

namespace kelvarin {

namespace {

template <class Command>
shell::BridgeReply with_index(shell::AppHandle& app, const nlohmann::json& args, Command command) {
  world::WorldIndex* index = app.state<world::WorldIndex>();
  if (!index) return Error{"the world index is not ready"};
  return command(*index, args);
}

}  // namespace

void manage_world_index(shell::AppHandle& app) {
  const AppState* state = app.state<AppState>();
  // Nothing is registered in this case, so the commands below find no index.
  if (!state) return;
  app.manage(std::make_unique<world::WorldIndex>(world::host_world_options(*state)));
}

shell::BridgeReply world_status_bridge(shell::AppHandle& app, const nlohmann::json& args) {
  return with_index(app, args, world::world_status_command);
}
shell::BridgeReply world_search_bridge(shell::AppHandle& app, const nlohmann::json& args) {
  return with_index(app, args, world::world_search_command);
}
shell::BridgeReply world_route_bridge(shell::AppHandle& app, const nlohmann::json& args) {
  return with_index(app, args, world::world_route_command);
}

}  // namespace kelvarin
