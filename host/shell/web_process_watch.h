// Brings the page back when its web process ends (a crash, the memory limit, a kill, a process that could
// not start): the page is loaded again on the application origin at the address it showed, which holds
// the map it showed. Past kMaxRestarts ends within kRestartWindow the watch stops reloading and shows a
// short error page of its own with a button that tries again.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <string>

namespace kelvarin::shell {

class WebProcessWatch {
 public:
  // before_reload runs when a process has ended on its own, before the page is loaded again: a new web
  // process starts with what it leaves in the environment.
  WebProcessWatch(WebKitWebView* view, std::string origin_url, std::function<void()> before_reload = {});
  ~WebProcessWatch();
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean show_error_again(gpointer data);
  void show_error(const std::string& retry_uri);

  WebKitWebView* view_;
  std::string origin_url_;
  std::string error_uri_;
  std::function<void()> before_reload_;
  std::string retry_uri_;    // where the error page's button goes
  std::deque<gint64> ends_;  // when the page's last web processes ended, oldest first
  guint error_source_ = 0;
};

}  // namespace kelvarin::shell
