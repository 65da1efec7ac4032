/*
 * Looks up a page command by name in a fixed table and runs it on the calling thread. Each handler
 * checks its JSON arguments first, then fetches the shared AppState and passes the work on to the
 * pack reader or the pyramid service. Bad arguments and missing state come back as an Error in the
 * reply, while an unknown name gives an empty optional, so a caller can tell the two apart.
 */
#include "bridge_commands.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_state.h"
#include "read_pack_json.h"

namespace kelvarin {

namespace {

using Args = nlohmann::json;

// A required string argument; the error names the command and the argument, as the page sees it.
Result<std::string> string_arg(const Args& args, std::string_view command, const char* key) {
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  // For a call of read_pack_json without pack the text is "invalid args `pack` for command
  // `read_pack_json`: command read_pack_json missing required key pack".
  if (!args.is_object() || !args.contains(key)) {
    return Error{prefix + "command " + std::string(command) + " missing required key " + key};
  }
  // Must follow the contains check: indexing a const JSON object with an absent key is undefined
  // behaviour.
  const Args& value = args[key];
  if (!value.is_string()) {
    return Error{prefix + "invalid type: " + value.type_name() + ", expected a string"};
  }
  return value.get<std::string>();
}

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

// An optional list of strings; entries that are not strings are left out.
Result<std::vector<std::string>> optional_strings_arg(const Args& args, std::string_view command, const char* key) {
  std::vector<std::string> values;
  // Absent, null and arguments that are not an object all mean an empty list; only a present value
  // of another type than array is an error.
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) return values;
  const Args& value = args[key];
  if (!value.is_array()) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: invalid type: " + value.type_name() + ", expected a sequence"};
  }
  for (const Args& item : value) {
    if (item.is_string()) values.push_back(item.get<std::string>());
  }
  return values;
}

shell::BridgeReply map_pyramid_command(shell::AppHandle& app, const Args& args) {
  constexpr std::string_view kName = "map_pyramid";
  auto rel_path = string_arg(args, kName, "relPath");
  if (!rel_path) return Error{rel_path.error()};
  auto prefetch = optional_strings_arg(args, kName, "prefetch");
  if (!prefetch) return Error{prefetch.error()};
  AppState* state = app.state<AppState>();
  // make_app_state leaves pyramids null, so the state can exist before the service does; both are
  // checked.
  if (!state || !state->pyramids) return Error{"application state is not ready"};
  return state->pyramids->request(rel_path.value(), prefetch.value());
}

struct Command {
  std::string_view name;
  shell::BridgeReply (*run)(shell::AppHandle&, const Args&);
};

// A new command needs a handler with this signature and a row here; the lookup takes the first row
// whose name matches exactly, case included.
constexpr Command kCommands[] = {
    {"read_pack_json", read_pack_json_command},
    {"map_pyramid", map_pyramid_command},
};

}  // namespace

std::optional<shell::BridgeReply> invoke_bridge_command(shell::AppHandle& app, std::string_view name,
                                                        const nlohmann::json& args) {
  for (const Command& command : kCommands) {
    if (command.name == name) return command.run(app, args);
  }
  return std::nullopt;
}

}  // namespace kelvarin
