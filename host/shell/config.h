// Settings the shell builds the window and its web view from; the program's values are in app_config.h.
#pragma once

#include <string_view>

namespace kelvarin::shell {

// Sizes are logical pixels; the toolkit multiplies them by the monitor's scale factor.
struct WindowConfig {
  std::string_view label;
  std::string_view title;
  double width;
  double height;
  double min_width;
  double min_height;
  bool resizable;
  // The window's and the web view's colour before the page paints: the page's own, so no white frame shows.
  std::string_view background;
};

struct WebViewConfig {
  bool javascript;
  // Off: web storage is kept between runs in a profile under the application data directory.
  bool private_profile;
  // Media may start without a user gesture.
  bool autoplay_without_gesture;
  bool zoom_hotkeys;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  // The embedded page is served from this origin; its scheme is registered by the shell.
  std::string_view origin_scheme;
  std::string_view origin_url;
  WindowConfig window;
  WebViewConfig web_view;
};

}  // namespace kelvarin::shell
