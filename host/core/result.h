// A value or the reason there is none: the one way the host returns either. Result<void> (Status) is the
// form for calls that only succeed or fail.
#pragma once

#include <cassert>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace kelvarin {

// The failure side of a Result; its message is what the caller shows (the page, a log line). A failure of
// the system keeps its code too, for callers that tell one cause from another.
struct Error {
  std::string message;
  std::error_code code = {};

  static Error of(std::error_code code) { return Error{code.message(), code}; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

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
  const std::string& error() const { return failure().message; }
  const std::error_code& code() const { return failure().code; }
  const Error& failure() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  const std::string& error() const { return failure().message; }
  const std::error_code& code() const { return failure().code; }
  const Error& failure() const {
    assert(!ok());
    return error_;
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace kelvarin
