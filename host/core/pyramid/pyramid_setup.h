// The host's pyramid service: tiles cached under data_dir/cache/tiles, images found under the pack roots.
#pragma once

#include <memory>

#include "pyramid/pyramid_service.h"

namespace kelvarin {

struct AppState;

// state must outlive the service (AppState holds it as its last member, so it does).
std::unique_ptr<pyramid::PyramidService> make_pyramid_service(const AppState& state);

}  // namespace kelvarin
