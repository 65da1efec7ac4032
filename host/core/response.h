// An answer to a request for a URL: what the scheme's stages produce and what the shell hands to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_read.h"
#include "core/shared_buffer.h"

namespace kelvarin {

struct Response {
  int status;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  Slice body;                                                // handed to the engine without a copy
  // When set, the body is this part of a file instead, read as it is sent (body is then empty).
  std::optional<FileStream> stream = std::nullopt;

  std::uint64_t body_length() const { return stream ? stream->length : body.length; }
};

}  // namespace kelvarin
