#include "shell/webkit_bridge.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "shell/runtime.h"
#include "core/utf8.h"

namespace kelvarin::shell {

// A large text on its way to the page: the next piece starts at sent.
struct PageBridge::Pieces {
  std::string text;
  std::size_t sent = 0;
};

namespace {

// Name of the script message handler behind the page bridge.
constexpr const char* kHandler = "kelvarin";
// Texts up to this size travel in the reply itself. The engine's copy of a text costs the main thread
// about 2 ms per MiB, so a larger one comes in pieces of this size, each its own turn of the event loop,
// and the window answers in between.
constexpr std::size_t kPieceBytes = std::size_t{8} << 20;

// Defines window.__KELVARIN__ before any page script runs. The page is promised a rejection's message
// string itself, also when WebKit rejects a call with an Error of its own. Arguments travel as a copy the
// channel can carry: at most kMaxDepth levels deep and kMaxText UTF-16 units of text in all (deeper data
// takes the web process down; more text than this is no command's argument), with lone
// surrogates as U+FFFD, so every string reaches the host as UTF-8.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  if (window.__KELVARIN__) return;
  const kMaxDepth = 200;
  const kMaxText = 4 * 1024 * 1024;
  const channel = window.webkit.messageHandlers.kelvarin;
  const post = channel.postMessage.bind(channel);
  const wellFormed = Function.prototype.call.bind(String.prototype.toWellFormed);
  const isArray = Array.isArray;
  const keys = Object.keys;
  const text = (error) => (error instanceof Error ? error.message : error);
  const carried = (name, args) => {
    let room = kMaxText;
    const refuse = (why) => {
      throw `invalid args for command \`${name}\`: ${why}`;
    };
    const string = (value) => {
      room -= value.length;
      if (room < 0) refuse(`more than ${kMaxText} characters of text`);
      return wellFormed(value);
    };
    const copy = (value, depth) => {
      if (typeof value === 'string') return string(value);
      if (value === null || typeof value !== 'object') return value;
      if (typeof value.toJSON === 'function') return copy(value.toJSON(), depth);
      if (depth >= kMaxDepth) refuse(`nested deeper than ${kMaxDepth} levels`);
      if (isArray(value)) {
        const out = [];
        for (let i = 0; i < value.length; i++) out.push(copy(value[i], depth + 1));
        return out;
      }
      const out = {};
      for (const key of keys(value)) out[string(key)] = copy(value[key], depth + 1);
      return out;
    };
    return { name: string(name), args: args === undefined ? null : copy(args, 0) };
  };
  // A text travels as a string, a failure as {rejected: message}, so a message keeps its whole text. A
  // large text comes as {token, pieces}: the script asks for its pieces one after another and joins them.
  const join = (token, count) => {
    const parts = [];
    const next = () =>
      post({ piece: token }).then((part) => {
        if (typeof part !== 'string') throw 'invalid bridge answer';
        parts.push(part);
        return parts.length < count ? next() : parts.join('');
      });
    return next();
  };
  const settle = (answer) => {
    if (typeof answer === 'string') return answer;
    if (answer !== null && typeof answer === 'object') {
      if (typeof answer.rejected === 'string') throw answer.rejected;
      if (typeof answer.token === 'string' && typeof answer.pieces === 'number') {
        return join(answer.token, answer.pieces);
      }
    }
    throw 'invalid bridge answer';
  };
  const invoke = (name, args) => {
    try {
      return post(carried(String(name), args))
        .then(settle)
        .catch((error) => {
          throw text(error);
        });
    } catch (error) {
      return Promise.reject(String(text(error)));
    }
  };
  Object.defineProperty(window, '__KELVARIN__', { value: Object.freeze({ invoke }) });
})();
)JS";

bool is_under(const char* uri, std::string_view origin_url) {
  return uri != nullptr && std::string_view(uri).starts_with(origin_url);
}

JSCValue* string_value(JSCContext* context, const std::string& text) {
  // With its length, as a text may hold U+0000; the engine makes its own copy.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const char* key,
                const std::string& text) {
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* value = string_value(context, text);
  jsc_value_object_set_property(object, key, value);
  webkit_script_message_reply_return_value(reply, object);
  g_object_unref(value);
  g_object_unref(object);
}

// The engine takes UTF-8 only; bytes that are not UTF-8 reach the page as U+FFFD, U+0000 stays.
std::string valid_utf8(std::string text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!validate_utf8(bytes, text.size())) return text;
  std::string valid;
  valid.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto bad = find_utf8_error(bytes + at, text.size() - at);
    if (!bad) {
      valid.append(text, at, std::string::npos);
      break;
    }
    valid.append(text, at, bad->index).append("\xEF\xBF\xBD");
    at += bad->index + std::max<std::size_t>(bad->length, 1);
  }
  return valid;
}

BridgeReply as_utf8(BridgeReply result) {
  if (result.ok()) return valid_utf8(std::move(result).value());
  return Error{valid_utf8(result.error())};
}

using Pieces = PageBridge::Pieces;
using Answers = std::map<std::string, Pieces>;

// The end of the piece starting at from: at most kPieceBytes on, never inside a character.
std::size_t piece_end(const std::string& text, std::size_t from) {
  std::size_t end = std::min(text.size(), from + kPieceBytes);
  while (end < text.size() && end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::size_t count_pieces(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at = piece_end(text, at)) ++count;
  return count;
}

// Gives the page its answer, on the main thread.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, BridgeReply result,
            const std::weak_ptr<Answers>& store) {
  if (!result.ok()) {
    reply_with(reply, context, "rejected", result.error());
    return;
  }
  const auto answers = store.lock();
  if (result.value().size() > kPieceBytes && answers) {
    gchar* token = g_uuid_string_random();
    const std::size_t count = count_pieces(result.value());
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* token_value = jsc_value_new_string(context, token);
    JSCValue* count_value = jsc_value_new_number(context, static_cast<double>(count));
    jsc_value_object_set_property(object, "token", token_value);
    jsc_value_object_set_property(object, "pieces", count_value);
    answers->emplace(token, Pieces{std::move(result).value()});
    webkit_script_message_reply_return_value(reply, object);
    g_object_unref(count_value);
    g_object_unref(token_value);
    g_object_unref(object);
    g_free(token);
    return;
  }
  JSCValue* value = string_value(context, result.value());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Answers a bridge call on the main thread, wherever the command ran.
class WebKitResponder final : public BridgeResponder::Impl {
 public:
  WebKitResponder(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<Answers> answers)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        answers_(std::move(answers)) {}

  void reply(BridgeReply result) override {
    // The check and repair run on the answering thread: for a pool command, off the main thread.
    result = as_utf8(std::move(result));
    dispatch(nullptr, [reply = std::exchange(reply_, nullptr), context = std::exchange(context_, nullptr),
                       answers = answers_, result = std::move(result)]() mutable {
      answer(reply, context, std::move(result), answers);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::weak_ptr<Answers> answers_;
};

}  // namespace

PageBridge::PageBridge(std::string origin_url, InvokeHandler invoke, AppHandle& app)
    : origin_url_(std::move(origin_url)),
      invoke_(std::move(invoke)),
      app_(app),
      answers_(std::make_shared<Answers>()) {}

PageBridge::~PageBridge() = default;

const char* PageBridge::script() { return kScript; }

void PageBridge::forget_answers() { answers_->clear(); }

void PageBridge::attach(WebKitUserContentManager* manager) {
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler, nullptr);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* bridge = static_cast<PageBridge*>(data);
  JSCContext* context = jsc_value_get_context(message);
  // The handler is reachable from whatever the view shows; only our own page may read packs through it.
  if (!bridge->view_ || !is_under(webkit_web_view_get_uri(bridge->view_), bridge->origin_url_)) {
    reply_with(reply, context, "rejected", "the bridge serves only the application's page");
    return TRUE;
  }
  if (jsc_value_is_object(message) && jsc_value_object_has_property(message, "piece")) {
    bridge->send_piece(reply, message);
    return TRUE;
  }
  gchar* json = jsc_value_to_json(message, 0);
  nlohmann::json call = nlohmann::json::parse(json ? json : "null", nullptr, false);
  g_free(json);
  if (!call.is_object() || !call.contains("name") || !call["name"].is_string()) {
    reply_with(reply, context, "rejected", "invalid bridge call");
    return TRUE;
  }
  const std::string name = call["name"].get<std::string>();
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json();
  BridgeResponder responder(std::make_unique<WebKitResponder>(reply, context, bridge->answers_));
  if (!bridge->invoke_) {
    std::move(responder).reply(Error{"unknown command: " + name});
    return TRUE;
  }
  try {
    bridge->invoke_(bridge->app_, name, args, std::move(responder));
  } catch (const std::exception& error) {
    // Whatever the handler left unanswered is rejected as the responder goes; this names why.
    g_warning("bridge command %s failed: %s", name.c_str(), error.what());
  }
  return TRUE;
}

void PageBridge::send_piece(WebKitScriptMessageReply* reply, JSCValue* message) {
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* token_value = jsc_value_object_get_property(message, "piece");
  gchar* token = jsc_value_is_string(token_value) ? jsc_value_to_string(token_value) : nullptr;
  g_object_unref(token_value);
  const auto found = token ? answers_->find(token) : answers_->end();
  g_free(token);
  if (found == answers_->end()) {
    reply_with(reply, context, "rejected", "the answer is no longer available");
    return;
  }
  Pieces& pieces = found->second;
  const std::size_t end = piece_end(pieces.text, pieces.sent);
  // The engine copies the bytes; the text stays where it is until its last piece is sent.
  GBytes* bytes = g_bytes_new_static(pieces.text.data() + pieces.sent, end - pieces.sent);
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  pieces.sent = end;
  if (pieces.sent >= pieces.text.size()) answers_->erase(found);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace kelvarin::shell
