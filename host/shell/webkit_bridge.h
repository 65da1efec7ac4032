// The page bridge on WebKitGTK: window.__KELVARIN__.invoke(name, args) in the page, the InvokeHandler in
// the host. Answers come back on the main thread, whichever thread the command ran on.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace kelvarin::shell {

class PageBridge {
 public:
  PageBridge(std::string origin_url, InvokeHandler invoke, AppHandle& app);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Defines window.__KELVARIN__; to run in the top frame at document start, before the page's scripts.
  static const char* script();
  // Registers the message handler; calls are served while view shows a page of the origin.
  void attach(WebKitUserContentManager* manager);
  void set_view(WebKitWebView* view) { view_ = view; }

  // Drops large answers the page never took in full; called when a page starts loading.
  void forget_answers();

  // A large answer on its way, by its one-time token.
  struct Pieces;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data);
  void send_piece(WebKitScriptMessageReply* reply, JSCValue* message);

  std::string origin_url_;
  InvokeHandler invoke_;
  AppHandle& app_;
  WebKitWebView* view_ = nullptr;
  // Large answers by their one-time token, until the page has every piece; calls on their way hold it
  // weakly.
  std::shared_ptr<std::map<std::string, Pieces>> answers_;
};

}  // namespace kelvarin::shell
