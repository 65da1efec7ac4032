// The `map_pyramid` answers as JSON text (their shapes are described in pyramid_service.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/pyramid/pyramid_geometry.h"

namespace kelvarin::pyramid {

std::string ready_answer(const std::string& key, const Geometry& geometry);
std::string building_answer(const std::string& key, const Geometry& geometry, std::uint32_t levels_ready,
                            double progress);
// reason: "small", "missing", "unsupported" or "failed".
std::string none_answer(std::string_view reason, std::uint32_t width = 0, std::uint32_t height = 0);

}  // namespace kelvarin::pyramid
