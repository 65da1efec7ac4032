// The page bridge's command table.
//
// Each entry of kCommands is {name, run, where}:
//   name   the name the page passes to window.__KELVARIN__.invoke;
//   run    Result<std::string> (AppHandle&, const nlohmann::json& args): the value is the text the page's
//          promise resolves with, the error's message the string it rejects with;
//   where  kOnMainThread (the default) runs the command on the event-loop thread, for quick commands;
//          kOnPool runs it on a worker of the blocking pool and answers on the event-loop thread, for
//          anything that reads files or computes for long. A pool command must be safe on any thread:
//          it reads AppHandle's managed state, which set-up registered before the first call.
// An entry {name, nullptr, kOnMainThread, start} is a command that answers later (after a file dialog):
// start gets the responder on the event-loop thread and answers through it when done.
// Adding a command is one line in the table and a thin function here that checks its arguments (see
// string_arg) and calls into its own library.
#include "bridge_commands.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/bridge_args.h"
#include "player_bridge.h"
#include "core/pyramid/pyramid_service.h"
#include "core/read_pack_json.h"
#include "shell/runtime.h"
#include "core/world/world_commands.h"

namespace kelvarin {

namespace {

using Args = nlohmann::json;
using bridge::optional_strings_arg;
using bridge::string_arg;

shell::BridgeReply read_pack_json_command(shell::AppHandle& app, const Args& args) {
  constexpr std::string_view kName = "read_pack_json";
  // pack is checked first, so its error wins when both are wrong.
  auto pack = string_arg(args, kName, "pack");
  if (!pack) return Error{pack.error()};
  auto rel_path = string_arg(args, kName, "relPath");
  if (!rel_path) return Error{rel_path.error()};
  const AppState* state = app.state<AppState>();
  if (!state) return Error{"application state is not ready"};
  return read_pack_json(*state, pack.value(), rel_path.value());
}

shell::BridgeReply map_pyramid_command(shell::AppHandle& app, const Args& args) {
  constexpr std::string_view kName = "map_pyramid";
  auto rel_path = string_arg(args, kName, "relPath");
  if (!rel_path) return Error{rel_path.error()};
  auto prefetch = optional_strings_arg(args, kName, "prefetch");
  if (!prefetch) return Error{prefetch.error()};
  auto* pyramids = app.state<pyramid::PyramidService>();
  if (!pyramids) return Error{"application state is not ready"};
  return pyramids->request(rel_path.value(), prefetch.value());
}

// The world_* commands: their checks and answers are the world index's own.
template <shell::BridgeReply (*command)(world::WorldIndex&, const Args&)>
shell::BridgeReply world_command(shell::AppHandle& app, const Args& args) {
  world::WorldIndex* index = app.state<world::WorldIndex>();
  if (!index) return Error{"the world index is not ready"};
  return command(*index, args);
}

enum class Where { main_thread, pool };
constexpr Where kOnMainThread = Where::main_thread;
constexpr Where kOnPool = Where::pool;

struct Command {
  std::string_view name;
  shell::BridgeReply (*run)(shell::AppHandle&, const Args&);
  Where where = kOnMainThread;
  void (*start)(shell::AppHandle&, const Args&, shell::BridgeResponder) = nullptr;
};

constexpr Command kCommands[] = {
    {"read_pack_json", read_pack_json_command, kOnPool},
    {"map_pyramid", map_pyramid_command, kOnMainThread},
    {"world_status", world_command<world::world_status_command>, kOnMainThread},
    {"world_search", world_command<world::world_search_command>, kOnPool},
    {"world_route", world_command<world::world_route_command>, kOnPool},
    {"player_state_get", player_command<player::state_get_command>},
    {"player_state_put", player_command<player::state_put_command>},
    {"player_setting_get", player_command<player::setting_get_command>},
    {"player_setting_put", player_command<player::setting_put_command>},
    {"player_marks_list", player_command<player::marks_list_command>},
    {"player_mark_put", player_command<player::mark_put_command>},
    {"player_mark_delete", player_command<player::mark_delete_command>},
    {"player_notes_search", player_command<player::notes_search_command>},
    {"player_notice", player_command<player::notice_command>},
    {"player_export", nullptr, kOnMainThread, player_export_bridge},
    {"player_import", nullptr, kOnMainThread, player_import_bridge},
    {"save_png", nullptr, kOnMainThread, save_png_bridge},
    {"save_png_begin", save_png_begin_bridge},
    {"save_png_piece", save_png_piece_bridge},
    {"save_png_end", nullptr, kOnMainThread, save_png_end_bridge},
};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

shell::BridgeReply run_guarded(const Command& command, shell::AppHandle& app, const Args& args) {
  try {
    return command.run(app, args);
  } catch (const std::exception& error) {
    return Error{error.what()};
  }
}

}  // namespace

bool is_bridge_command(std::string_view name) { return find_command(name) != nullptr; }

void start_bridge_command(shell::AppHandle& app, std::string_view name, const nlohmann::json& args,
                          shell::BridgeResponder responder) {
  const Command* command = find_command(name);
  if (!command) {
    std::move(responder).reply(Error{"unknown command: " + std::string(name)});
    return;
  }
  if (command->start) {
    try {
      command->start(app, args, std::move(responder));
    } catch (const std::exception& error) {
      // The responder went with the call; dropped unanswered, it rejects the page's promise.
      std::fprintf(stderr, "kelvarin: %s: %s\n", std::string(name).c_str(), error.what());
    }
    return;
  }
  if (command->where == kOnMainThread) {
    std::move(responder).reply(run_guarded(*command, app, args));
    return;
  }
  // A pool that is shutting down drops the task, and with it the responder, which then rejects the call.
  shell::spawn_blocking([command, &app, args, responder = std::move(responder)]() mutable {
    std::move(responder).reply(run_guarded(*command, app, args));
  });
}

std::optional<shell::BridgeReply> invoke_bridge_command(shell::AppHandle& app, std::string_view name,
                                                        const nlohmann::json& args) {
  const Command* command = find_command(name);
  if (!command) return std::nullopt;
  if (command->start) return Error{"command " + std::string(name) + " needs the window's file dialog"};
  return run_guarded(*command, app, args);
}

}  // namespace kelvarin
