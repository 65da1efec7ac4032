#include "shell.h"

#include <algorithm>
#include <cctype>

namespace kelvarin::shell {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<std::string_view> SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

Responder::~Responder() {
  if (impl_) std::move(*this).respond({500, {}, Slice::whole(Buffer::copy_of("no answer"))});
}

void Responder::respond(Response response) && {
  if (!impl_) return;
  auto impl = std::move(impl_);
  impl->respond(std::move(response));
}

}  // namespace kelvarin::shell
