/*
 * Answers the view's web-process-terminated signal by reloading, showing an error page or doing
 * nothing. on_terminated compares the view's address with error_uri_ to tell the page from the
 * error page, whose own ends are not counted but retried on a timer. The page's ends are kept as
 * timestamps in a sliding window, and when there are too many, show_error empties it and loads the
 * error page. Signal and timer both carry a raw pointer to the watch, so the destructor withdraws
 * both.
 */
#include "shell/web_process_watch.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace kelvarin::shell {

namespace {

// With ends at 0, 10, 20 and 30 s, the first three reload and the fourth shows the error page.
constexpr std::size_t kMaxRestarts = 3;
constexpr gint64 kRestartWindow = 60 * G_USEC_PER_SEC;
// An error page whose own process ends is shown again after this pause, never in a tight loop.
constexpr guint kErrorPageRetryMs = 1000;
// The error page's address on the origin; the origin serves nothing there, the view shows our HTML.
constexpr const char* kErrorPath = "web-process-ended";

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "the host ended it";
  }
  return "unknown reason";
}

// In the page's own language and colours; the button loads the page again at the address it showed.
std::string error_page(const std::string& retry_uri) {
  // The dump is a quoted, escaped literal, so a quote or backslash in the address cannot end the
  // script's string.
  const std::string target = nlohmann::json(retry_uri).dump();
  return R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Kelvarin</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #0a101a; color: #e5edf7;
  font: 15px -apple-system, BlinkMacSystemFont, "PingFang SC", "Microsoft YaHei", sans-serif; }
main { text-align: center; }
button { margin-top: 14px; padding: 7px 26px; font: inherit; color: #fff; background: #162235;
  border: 1px solid #283c5c; border-radius: 6px; cursor: pointer; }
</style></head>
<body><main><p id="web-process-error">页面进程多次意外退出</p>
<button id="web-process-retry" type="button" autofocus>重试</button></main>
<script>document.getElementById('web-process-retry').onclick = () => location.replace()" +
         target + R"();</script>
</body></html>
)";
}

}  // namespace

WebProcessWatch::WebProcessWatch(WebKitWebView* view, std::string origin_url, std::function<void()> before_reload)
    : view_(view),
      origin_url_(std::move(origin_url)),
      error_uri_(origin_url_ + kErrorPath),
      before_reload_(std::move(before_reload)) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

WebProcessWatch::~WebProcessWatch() {
  if (error_source_) g_source_remove(error_source_);
  // The watch holds no reference to the view, so the view must still exist here.
  g_signal_handlers_disconnect_by_data(view_, this);
}

void WebProcessWatch::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer data) {
  auto* watch = static_cast<WebProcessWatch*>(data);
  // Only the host ends a process on purpose, and then it wants none back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Runs ahead of the branches because the error page needs a new web process too.
  if (watch->before_reload_) watch->before_reload_();
  const char* shown = webkit_web_view_get_uri(view);
  // A view without an address gives an empty string, which ends up at the origin below.
  const std::string uri = shown ? shown : "";
  if (uri == watch->error_uri_) {
    std::fprintf(stderr, "kelvarin: the error page's web process ended (%s); showing it again\n",
                 reason_text(reason));
    if (!watch->error_source_)
      watch->error_source_ = g_timeout_add(kErrorPageRetryMs, show_error_again, watch);
    return;
  }
  const std::string target = uri.starts_with(watch->origin_url_) ? uri : watch->origin_url_;
  const gint64 now = g_get_monotonic_time();
  while (!watch->ends_.empty() && now - watch->ends_.front() > kRestartWindow) watch->ends_.pop_front();
  // Old ends are dropped first: with ends at 0, 10, 20 and 61 s the first has expired, three
  // remain and the page still reloads.
  watch->ends_.push_back(now);
  if (watch->ends_.size() > kMaxRestarts) {
    std::fprintf(stderr,
                 "kelvarin: the page's web process ended (%s), %zu times within %d s; stopped reloading\n",
                 reason_text(reason), watch->ends_.size(), static_cast<int>(kRestartWindow / G_USEC_PER_SEC));
    watch->show_error(target);
    return;
  }
  std::fprintf(stderr, "kelvarin: the page's web process ended (%s); reloading %s\n", reason_text(reason),
               target.c_str());
  webkit_web_view_load_uri(view, target.c_str());
}

gboolean WebProcessWatch::show_error_again(gpointer data) {
  auto* watch = static_cast<WebProcessWatch*>(data);
  // The source ends with this call; a stale id would block the next timer and make the destructor
  // remove a source that is gone.
  watch->error_source_ = 0;
  watch->show_error(watch->retry_uri_);
  return G_SOURCE_REMOVE;
}

void WebProcessWatch::show_error(const std::string& retry_uri) {
  retry_uri_ = retry_uri;
  // A retry gets its full number of restarts again.
  ends_.clear();
  webkit_web_view_load_alternate_html(view_, error_page(retry_uri).c_str(), error_uri_.c_str(), nullptr);
}

}  // namespace kelvarin::shell
