// A value or the message saying why there is none: the one way the host returns either.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace kelvarin {

// The failure side of a Result; its message is what the caller shows (the page, a log line).
struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error.message)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, std::string> state_;
};

}  // namespace kelvarin
