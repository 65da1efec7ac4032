// An answer to a request for a URL: what the scheme's stages produce and what the shell hands to the engine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shared_buffer.h"

namespace kelvarin {

struct Response {
  int status;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  Slice body;                                                // handed to the engine without a copy
};

}  // namespace kelvarin
