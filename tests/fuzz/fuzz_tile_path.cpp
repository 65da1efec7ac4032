// The qztile path parser: an accepted path is exactly the canonical spelling of what it parsed to.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "core/pyramid/tile_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto address = kelvarin::pyramid::parse_tile_path(path);
  if (!address) return 0;
  const std::string canonical = "/" + address->key + "/" + std::to_string(address->level) + "/" +
                                std::to_string(address->column) + "_" + std::to_string(address->row) + ".webp";
  FUZZ_CHECK(canonical == path, "path of %zu bytes accepted as %s", size, canonical.c_str());
  return 0;
}
