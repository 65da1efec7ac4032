/*
 * Builds the AppState once at start-up: it settles the directories, tries to create the data
 * directory and derives the root list from them. pyramids is left null.
 */
#include "app_state.h"

#include <system_error>

namespace kelvarin {

std::unique_ptr<AppState> make_app_state(std::optional<std::filesystem::path> data_dir,
                                         std::optional<std::filesystem::path> install_dir,
                                         std::filesystem::path dev_dir) {
  auto state = std::make_unique<AppState>();
  state->data_dir = data_dir.value_or(kFallbackDataDir);
  state->install_dir = install_dir.value_or(kFallbackInstallDir);
  // Passing an error code picks the overload that reports a failure there instead of throwing.
  std::error_code ignored;
  std::filesystem::create_directories(state->data_dir, ignored);
  state->dev_dir = std::move(dev_dir);
  // Reads the state's members, not the parameters: the fallbacks are applied there, and dev_dir
  // has been moved from.
  const std::filesystem::path roots[] = {state->data_dir, state->data_dir / "files", state->install_dir,
                                         state->dev_dir};
  for (std::size_t i = 0; i < state->trusted_roots.size(); ++i)
    state->trusted_roots[i] = trust_root(roots[i]);
  return state;
}

}  // namespace kelvarin
