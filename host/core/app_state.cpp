/*
 * Builds the state that bridge commands and asset requests share, filling in the directories the
 * platform could not name.
 */
#include "core/app_state.h"

#include <system_error>

namespace kelvarin {

std::unique_ptr<AppState> make_app_state(std::optional<std::filesystem::path> data_dir,
                                         std::optional<std::filesystem::path> install_dir,
                                         std::filesystem::path dev_dir) {
  auto state = std::make_unique<AppState>();
  state->data_dir = data_dir.value_or(kFallbackDataDir);
  state->install_dir = install_dir.value_or(kFallbackInstallDir);
  std::error_code ignored;
  // Given an error_code, this call reports a failure there instead of throwing.
  std::filesystem::create_directories(state->data_dir, ignored);
  state->dev_dir = std::move(dev_dir);
  return state;
}

}  // namespace kelvarin
