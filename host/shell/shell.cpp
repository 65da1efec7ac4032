/*
 * Gives a responder that is destroyed unanswered a failure answer. Both responder classes own an
 * Impl that delivers the answer; answering empties the pointer, and a destructor that finds it
 * still set sends an error instead. observed wraps one responder inside another, and header looks
 * up request headers.
 */
#include "shell/shell.h"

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
    // The first match wins when a name is repeated; the view points into this request.
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

Responder::~Responder() {
  if (impl_) std::move(*this).respond({500, {}, Slice::whole(Buffer::copy_of("no answer"))});
}

void Responder::respond(Response response) && {
  if (!impl_) return;
  // Emptying impl_ first makes a second call, or the destructor, do nothing.
  auto impl = std::move(impl_);
  impl->respond(std::move(response));
}

BridgeResponder::~BridgeResponder() {
  if (impl_) std::move(*this).reply(Error{"the command gave no answer"});
}

void BridgeResponder::reply(BridgeReply reply) && {
  if (!impl_) return;
  auto impl = std::move(impl_);
  impl->reply(std::move(reply));
}

BridgeResponder BridgeResponder::observed(std::function<void(const BridgeReply&)> observer) && {
  class Observed final : public Impl {
   public:
    Observed(BridgeResponder inner, std::function<void(const BridgeReply&)> observer)
        : inner_(std::move(inner)), observer_(std::move(observer)) {}
    void reply(BridgeReply reply) override {
      // The observer must look first, because the next line moves the reply away. It also hears
      // the destructor's error when the wrapper is dropped.
      if (observer_) observer_(reply);
      std::move(inner_).reply(std::move(reply));
    }

   private:
    BridgeResponder inner_;
    std::function<void(const BridgeReply&)> observer_;
  };
  return BridgeResponder(std::make_unique<Observed>(std::move(*this), std::move(observer)));
}

}  // namespace kelvarin::shell
