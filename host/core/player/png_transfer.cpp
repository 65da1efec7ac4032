/*
 * Takes in one PNG as a series of base64 pieces and hands it over whole once the announced number
 * of bytes has arrived. begin() fixes the size and issues a token, piece() appends decoded bytes
 * strictly in order, and end() moves the finished picture out. The later two calls first go
 * through check_token(), and a token mismatch leaves the running transfer as it was. Past that
 * check, a failure calls drop(), which puts the object back to idle with an empty token_.
 */
#include "core/player/png_transfer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "core/bridge_args.h"
#include "core/player/player_commands.h"

namespace kelvarin::player {

namespace {

using bridge::integer_arg;
using bridge::integer_in;
using bridge::invalid_arg;
using bridge::required_arg;
using bridge::string_arg;

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

}  // namespace

void PngTransfer::drop() {
  token_.clear();
  expected_ = 0;
  std::string().swap(bytes_);  // the memory goes now
  suggested_name_.clear();
}

Status PngTransfer::check_token(const nlohmann::json& args, std::string_view command) const {
  auto token = string_arg(args, command, "token");
  if (!token) return Error{token.error()};
  // An empty token_ means no transfer is running; without that test an empty token argument would
  // match it.
  if (token_.empty() || token.value() != token_) {
    return invalid_arg(command, "token", "no picture transfer " + nlohmann::json(token.value()).dump() +
                                             " (it was replaced, failed or ended)");
  }
  return {};
}

Result<std::string> PngTransfer::begin(const nlohmann::json& args) {
  constexpr std::string_view kName = "save_png_begin";
  // Runs before the arguments are looked at, so even a begin that is then refused ends the
  // transfer in progress.
  drop();
  auto bytes = required_arg(args, kName, "bytes");
  if (!bytes) return Error{bytes.error()};
  if (bytes.value()->is_number_integer() && bytes.value()->get<std::int64_t>() > std::int64_t{kMaxBytes}) {
    return invalid_arg(kName, "bytes",
                       "a picture of " + std::to_string(bytes.value()->get<std::int64_t>()) +
                           " bytes is more than the " + std::to_string(kMaxBytes >> 20) + " MiB the window saves");
  }
  auto size = integer_in(*bytes.value(), kName, "bytes", kSignature.size(), std::int64_t{kMaxBytes});
  if (!size) return Error{size.error()};
  if (args.contains("suggestedName") && args["suggestedName"].is_string()) {
    suggested_name_ = args["suggestedName"].get<std::string>();
  }
  expected_ = static_cast<std::size_t>(size.value());
  bytes_.reserve(expected_);
  // The counter outlives drop(), so a late piece for png-1 is refused once png-2 has begun and
  // cannot touch its bytes.
  token_ = "png-" + std::to_string(++next_);
  return nlohmann::json{{"token", token_}}.dump();
}

Result<std::string> PngTransfer::piece(const nlohmann::json& args) {
  constexpr std::string_view kName = "save_png_piece";
  if (auto token = check_token(args, kName); !token) return Error{token.error()};
  // From here on any error drops the transfer: the page starts again from begin.
  auto fail = [this](Error error) -> Result<std::string> {
    drop();
    return error;
  };
  auto offset = integer_arg(args, kName, "offset");
  if (!offset) return fail(Error{offset.error()});
  if (offset.value() != std::int64_t(bytes_.size())) {
    return fail(invalid_arg(kName, "offset",
                            "piece at byte " + std::to_string(offset.value()) + ", expected the next one at byte " +
                                std::to_string(bytes_.size())));
  }
  auto text = string_arg(args, kName, "base64");
  if (!text) return fail(Error{text.error()});
  // before never exceeds expected_, since a piece that overshoots ends the transfer, so the
  // subtraction below cannot wrap. The 2 spare bytes allow for padding: with 10 bytes left, 16
  // characters count as 12 and pass, while 20 count as 15 and are refused.
  const std::size_t before = bytes_.size();
  auto too_much = [&] {
    return fail(invalid_arg(kName, "base64",
                            "the pieces come to more than the " + std::to_string(expected_) + " bytes announced"));
  };
  // Checked before decoding, so the buffer never grows past what begin reserved (n bytes are at most
  // n / 3 * 4 + 4 characters of base64).
  if (text.value().size() / 4 * 3 > expected_ - before + 2) return too_much();
  if (!append_base64(text.value(), bytes_)) return fail(invalid_arg(kName, "base64", "not base64 text"));
  if (bytes_.size() == before) return fail(invalid_arg(kName, "base64", "an empty piece"));
  // Padding is known only after decoding, so the exact total is tested again here.
  if (bytes_.size() > expected_) return too_much();
  // The first pieces may be shorter than the signature: with 3 bytes received only those 3 are
  // compared, and the rest when later pieces bring them.
  const std::size_t head = std::min(bytes_.size(), kSignature.size());
  if (std::string_view(bytes_).substr(0, head) != kSignature.substr(0, head)) {
    return fail(invalid_arg(kName, "base64", "not a PNG picture"));
  }
  return nlohmann::json{{"received", bytes_.size()}}.dump();
}

Result<PngTransfer::Picture> PngTransfer::end(const nlohmann::json& args) {
  constexpr std::string_view kName = "save_png_end";
  if (auto token = check_token(args, kName); !token) return Error{token.error()};
  if (bytes_.size() != expected_) {
    // Built before drop(), which clears both counts.
    const std::string what = "the pieces came to " + std::to_string(bytes_.size()) + " of the " +
                             std::to_string(expected_) + " bytes announced";
    drop();
    return invalid_arg(kName, "token", what);
  }
  Picture picture{std::move(bytes_), std::move(suggested_name_)};
  drop();
  return picture;
}

}  // namespace kelvarin::player
