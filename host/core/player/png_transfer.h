// A picture too big for one bridge call, sent in pieces: save_png_begin {suggestedName, bytes} -> {token},
// save_png_piece {token, offset, base64} -> {received}, save_png_end {token} -> the whole PNG. One transfer
// at a time: a new begin drops an unfinished one, and any error drops the transfer it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "core/result.h"

namespace kelvarin::player {

class PngTransfer {
 public:
  // An 8192 x 8192 RGBA picture that does not compress at all still fits, with room for PNG's own framing.
  static constexpr std::size_t kMaxBytes = std::size_t{272} << 20;

  struct Picture {
    std::string bytes;
    std::string suggested_name;  // as the page gave it, for suggested_file_name
  };

  Result<std::string> begin(const nlohmann::json& args);
  Result<std::string> piece(const nlohmann::json& args);
  Result<Picture> end(const nlohmann::json& args);

  bool active() const { return !token_.empty(); }

 private:
  // The token args names must be the current transfer's.
  Status check_token(const nlohmann::json& args, std::string_view command) const;
  void drop();

  std::uint64_t next_ = 0;
  std::string token_;
  std::size_t expected_ = 0;
  std::string bytes_;
  std::string suggested_name_;
};

}  // namespace kelvarin::player
