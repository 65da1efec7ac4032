#include "media/media_endpoint.h"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <string_view>
#include <thread>

#include "core/asset_scheme.h"
#include "shell/runtime.h"

namespace kelvarin {

namespace {

constexpr std::size_t kTokenBytes = 16;  // 128 bits
// Connections the kernel queues before the endpoint accepts them (it caps the figure at somaxconn).
constexpr int kListenBacklog = 1024;

// Replaced in the script: the endpoint's base URL.
constexpr std::string_view kBasePlaceholder = "@BASE@";

// Media elements get the endpoint's URL wherever a qzasset URL reaches them: the src property of audio,
// video and source elements, setAttribute, new Audio(url), and src attributes from markup (a mutation
// observer rewrites them; re-setting src restarts the element's load).
constexpr std::string_view kMappingScript = R"JS((() => {
  'use strict';
  const base = '@BASE@';
  const assetUrl = /^qzasset:\/\/localhost\//i;
  const mapped = (value) => {
    const text = String(value);
    return assetUrl.test(text) ? base + text.replace(assetUrl, '') : text;
  };
  const isMedia = (el) => el instanceof HTMLMediaElement || el instanceof HTMLSourceElement;

  for (const proto of [HTMLMediaElement.prototype, HTMLSourceElement.prototype]) {
    const src = Object.getOwnPropertyDescriptor(proto, 'src');
    if (!src || !src.set) continue;
    Object.defineProperty(proto, 'src', {
      ...src,
      set(value) { src.set.call(this, mapped(value)); },
    });
  }

  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (isMedia(this) && String(name).toLowerCase() === 'src') value = mapped(value);
    return setAttribute.call(this, name, value);
  };

  const NativeAudio = window.Audio;
  const Audio = function Audio(src) {
    return src === undefined ? new NativeAudio() : new NativeAudio(mapped(src));
  };
  Audio.prototype = NativeAudio.prototype;
  window.Audio = Audio;

  const fix = (el) => {
    if (!isMedia(el)) return;
    const value = el.getAttribute('src');
    if (value !== null && assetUrl.test(value)) setAttribute.call(el, 'src', mapped(value));
  };
  const sweep = (node) => {
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    fix(node);
    for (const el of node.querySelectorAll('audio[src], video[src], source[src]')) fix(el);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') fix(record.target);
      else record.addedNodes.forEach(sweep);
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
})();
)JS";

std::optional<std::string> random_token() {
  unsigned char bytes[kTokenBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

// Compares without an early exit, so response times say nothing about how much of a guess was right.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool from_loopback(SoupServerMessage* msg) {
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  if (!remote || !G_IS_INET_SOCKET_ADDRESS(remote)) return false;
  return g_inet_address_get_is_loopback(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
}

// Like the core's failures: a status and a short text, no headers of our own.
void answer_text(SoupServerMessage* msg, guint status, const char* text) {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_append(body, SOUP_MEMORY_COPY, text, std::strlen(text));
  soup_message_body_complete(body);
}

void unref_shared_buffer(gpointer data) { delete static_cast<SharedBuffer*>(data); }

// A body left in the file, handed to libsoup one chunk at a time: each is read when the one before it
// has been written, so a long answer holds one chunk, not the file.
struct StreamedBody {
  FileStream stream;
  std::uint64_t sent = 0;
};

constexpr std::size_t kStreamChunkBytes = 256 * 1024;

void append_next_chunk(SoupServerMessage* msg, StreamedBody& body) {
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  if (body.sent == body.stream.length) {
    soup_message_body_complete(out);
    return;
  }
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamChunkBytes, body.stream.length - body.sent));
  auto* chunk = static_cast<std::uint8_t*>(g_malloc(want));
  const auto n = read_stream(body.stream, body.sent, chunk, want);
  if (!n || n.value() == 0) {
    g_free(chunk);
    // The file shrank (or failed) after its length was promised: cut the connection, so the client sees
    // an answer broken off, never a complete one.
    g_warning("media endpoint: %s", !n ? n.error().c_str() : "file ended early");
    if (GSocket* socket = soup_server_message_get_socket(msg)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    soup_message_body_complete(out);
    return;
  }
  body.sent += n.value();
  soup_message_body_append(out, SOUP_MEMORY_TAKE, chunk, n.value());
}

void on_wrote_chunk(SoupServerMessage* msg, gpointer data) {
  append_next_chunk(msg, *static_cast<StreamedBody*>(data));
}

void free_streamed_body(gpointer data) { delete static_cast<StreamedBody*>(data); }

// The answer exactly as the core built it: its status, its headers in order and its bytes (not copied),
// or, for a body left in the file, the file's bytes read chunk by chunk as they are sent.
void answer(SoupServerMessage* msg, const Response& response) {
  soup_server_message_set_status(msg, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  // The core has already answered any range; libsoup must not cut a 200 into a 206 or a 416 of its own.
  soup_message_body_set_accumulate(body, FALSE);
  if (response.stream) {
    auto* streamed = new StreamedBody{*response.stream};
    g_object_set_data_full(G_OBJECT(msg), "kelvarin-streamed-body", streamed, free_streamed_body);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), streamed);
    append_next_chunk(msg, *streamed);
    return;
  }
  if (response.body.length > 0) {
    GBytes* bytes = g_bytes_new_with_free_func(response.body.data(), response.body.length,
                                               unref_shared_buffer, new SharedBuffer(response.body.buffer));
    soup_message_body_append_bytes(body, bytes);
    g_bytes_unref(bytes);
  }
  soup_message_body_complete(body);
}

}  // namespace

struct MediaEndpoint::Impl {
  std::string token;
  std::string host;  // the only Host header accepted: 127.0.0.1:{port}
  std::uint16_t port = 0;
  Observer observer;
  std::atomic<AppState*> state{nullptr};

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  ~Impl() {
    // Quits from inside the loop: a quit sent before the loop has started running would be lost.
    if (loop) g_main_context_invoke(context, quit_loop, loop);
    if (thread.joinable()) thread.join();
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }

  static gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  void report(int status, std::string rel_path, std::optional<std::string> range) const {
    if (observer) observer(Hit{status, std::move(rel_path), std::move(range)});
  }

  // On the endpoint's thread.
  void handle(SoupServerMessage* msg) {
    const char* method = soup_server_message_get_method(msg);
    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(msg);
    const char* host_header = soup_message_headers_get_one(request_headers, "Host");
    const char* raw_path = g_uri_get_path(soup_server_message_get_uri(msg));
    const std::string_view path = raw_path ? raw_path : "";
    const std::string prefix = "/" + token + "/";
    // Guard: loopback peers only, our own Host (no DNS rebinding), the token; anything else is 404.
    const bool allowed =
        from_loopback(msg) && host_header && host == host_header &&
        (std::strcmp(method, SOUP_METHOD_GET) == 0 || std::strcmp(method, SOUP_METHOD_HEAD) == 0) &&
        path.size() >= prefix.size() && equal_in_constant_time(path.substr(0, prefix.size()), prefix);
    if (!allowed) {
      answer_text(msg, SOUP_STATUS_NOT_FOUND, "Not Found");
      return;
    }
    AppState* app_state = state.load();
    if (!app_state) {
      answer_text(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "Service Unavailable");
      return;
    }
    const std::string url_path(path.substr(prefix.size() - 1));
    std::optional<std::string_view> range;
    if (const char* value = soup_message_headers_get_one(request_headers, "Range")) range = value;
    AssetJob job = asset_request_stage(*app_state, url_path, range);

    soup_server_message_pause(msg);
    g_object_ref(msg);
    GMainContext* home = g_main_context_ref(context);
    shell::spawn_blocking([this, app_state, msg, home, job = std::move(job)]() mutable {
      std::string rel_path = job.rel_path;
      std::optional<std::string> range = job.range;
      Response response = asset_worker_stage(*app_state, std::move(job));
      shell::dispatch(home, [this, msg, rel_path = std::move(rel_path), range = std::move(range),
                             response = std::move(response)] {
        answer(msg, response);
        soup_server_message_unpause(msg);
        g_object_unref(msg);
        report(response.status, rel_path, range);
      });
      g_main_context_unref(home);
    });
  }

  // A socket of our own: libsoup's listens with a backlog of 10, and a page that opens many connections
  // at once (or a media element's bursts of ranges) overflows it; those wait for retransmits or are lost.
  static bool listen_on_loopback(SoupServer* server, GError** error) {
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
    if (!socket) return false;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);  // an ephemeral port
    g_socket_set_listen_backlog(socket, kListenBacklog);
    const bool ok = g_socket_bind(socket, address, FALSE, error) && g_socket_listen(socket, error) &&
                    soup_server_listen_socket(server, socket, static_cast<SoupServerListenOptions>(0), error);
    g_object_unref(address);
    g_object_unref(loopback);
    g_object_unref(socket);  // the server keeps its own reference
    return ok;
  }

  static void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
    static_cast<Impl*>(data)->handle(msg);
  }

  // The thread's whole life: the server is made, listens and is torn down inside its own main context.
  void run(std::promise<std::string>& started) {
    g_main_context_push_thread_default(context);
    // Raw paths: escapes reach the core undecoded, exactly as the qzasset scheme hands them over.
    SoupServer* server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, nullptr));
    soup_server_add_handler(server, nullptr, on_request, this, nullptr);
    GError* error = nullptr;
    if (!listen_on_loopback(server, &error)) {
      started.set_value(std::string("cannot listen on 127.0.0.1: ") + error->message);
      g_error_free(error);
    } else {
      GSList* uris = soup_server_get_uris(server);
      port = uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      host = "127.0.0.1:" + std::to_string(port);
      started.set_value(port ? std::string() : "no port to listen on");
      if (port) g_main_loop_run(loop);
    }
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_context_pop_thread_default(context);
  }
};

MediaEndpoint::MediaEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MediaEndpoint::~MediaEndpoint() = default;

Result<std::unique_ptr<MediaEndpoint>> MediaEndpoint::start(Observer observer) {
  auto impl = std::make_unique<Impl>();
  auto token = random_token();
  if (!token) return Error{"no random token for the media endpoint"};
  impl->token = std::move(*token);
  impl->observer = std::move(observer);
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  std::promise<std::string> started;
  auto result = started.get_future();
  impl->thread = std::thread([raw = impl.get(), &started] { raw->run(started); });
  std::string error = result.get();
  if (!error.empty()) return Error{std::move(error)};  // the thread has ended; ~Impl joins it
  return std::unique_ptr<MediaEndpoint>(new MediaEndpoint(std::move(impl)));
}

void MediaEndpoint::serve(AppState& state) { impl_->state.store(&state); }

std::uint16_t MediaEndpoint::port() const { return impl_->port; }

std::string MediaEndpoint::base_url() const { return "http://" + impl_->host + "/" + impl_->token + "/"; }

std::string MediaEndpoint::mapping_script() const {
  std::string script(kMappingScript);
  script.replace(script.find(kBasePlaceholder), kBasePlaceholder.size(), base_url());
  return script;
}

}  // namespace kelvarin
