// The shell on GTK 3 and WebKitGTK (webkit2gtk-4.1): the main window, its web view, the application
// origin, custom schemes, the page bridge and, in the automation build, WebDriver sessions.
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "shell/file_dialog.h"
#include "shell/file_input_stream.h"
#include "shell/place_link.h"
#include "shell/rendering_mode.h"
#include "shell/runtime.h"
#include "shell/shell.h"
#include "shell/web_process_watch.h"
#include "shell/webkit_bridge.h"

namespace kelvarin::shell {

namespace {

// Where the build embeds the window icons (see host/CMakeLists.txt).
constexpr const char* kIconResourceDir = "/org/kelvarin/Kelvarin/icons";

std::string origin_pattern(std::string_view origin_url) { return std::string(origin_url) + "*"; }

bool is_under(const char* uri, std::string_view origin_url) {
  return uri != nullptr && std::string_view(uri).starts_with(origin_url);
}

}  // namespace

class Context {
 public:
  Context(const AppConfig& config, OriginAssets origin_assets)
      : config(config), origin_assets(std::move(origin_assets)) {}
  ~Context() { g_list_free_full(icons, g_object_unref); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  AppConfig config;
  OriginAssets origin_assets;
  GList* icons = nullptr;  // GdkPixbuf*, every size the build drew; the window manager picks one
};

namespace {

GList* load_icons() {
  GList* icons = nullptr;
  char** names = g_resources_enumerate_children(kIconResourceDir, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!names) return nullptr;  // built without icons: the window simply has none
  for (char** name = names; *name; ++name) {
    gchar* path = g_strconcat(kIconResourceDir, "/", *name, nullptr);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path, nullptr)) icons = g_list_append(icons, icon);
    g_free(path);
  }
  g_strfreev(names);
  return icons;
}

}  // namespace

void ContextDeleter::operator()(Context* context) const { delete context; }

Result<ContextPtr> build_context(const AppConfig& config, OriginAssets origin_assets) {
  if (!origin_assets) return Error{"no page assets to serve"};
  ContextPtr context(new Context(config, std::move(origin_assets)));
  context->icons = load_icons();
  return context;
}

struct Builder::Parts {
  SetupHook setup;
  std::vector<std::pair<std::string, AsyncSchemeHandler>> schemes;
  InvokeHandler invoke;
  std::vector<std::string> init_scripts;
  std::optional<std::filesystem::path> app_data_dir;
  AutomationOptions automation;
  std::optional<std::string> start_link;

  ContextPtr context;
  GApplication* instance = nullptr;  // the one per data directory; remote when another window has it
  bool page_loaded = false;
  std::vector<std::string> waiting_links;  // handed over while the page was still loading
  std::unique_ptr<AppHandle> app;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<WebProcessWatch> web_process_watch;
  Rendering rendering = Rendering::gpu;
  WebKitUserScript* painting_script = nullptr;  // tells each page load the painting mode
  std::optional<std::string> fatal;
};

namespace {

using Parts = Builder::Parts;

// --- Scheme requests -------------------------------------------------------------------------------

void unref_shared_buffer(gpointer data) { delete static_cast<SharedBuffer*>(data); }

// The body stays in the core's buffer: the GBytes only holds a reference to it.
GBytes* bytes_of(const Slice& slice) {
  if (slice.length == 0) return g_bytes_new_static("", 0);
  return g_bytes_new_with_free_func(slice.data(), slice.length, unref_shared_buffer,
                                    new SharedBuffer(slice.buffer));
}

// The body as WebKit reads it: from memory, or from the file for an answer left there.
GInputStream* body_stream_of(const Response& response) {
  if (response.stream) return file_input_stream_new(*response.stream);
  GBytes* bytes = bytes_of(response.body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

// Finishes every scheme request; runs on the main thread only.
void finish_request(WebKitURISchemeRequest* request, const Response& response) {
  GInputStream* stream = body_stream_of(response);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body_length()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                        soup_status_get_phrase(static_cast<guint>(response.status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool cross_origin = false;
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The header map is what the page sees; the separate content type is what the engine decodes by.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    if (g_ascii_strcasecmp(name.c_str(), "Access-Control-Allow-Origin") == 0) cross_origin = true;
  }
  // Lets the page's fetch read Content-Range and friends, not only the CORS-safelisted headers.
  if (cross_origin) soup_message_headers_append(headers, "Access-Control-Expose-Headers", "*");
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

// WebKit wants its request finished on the main thread; answers from workers go there first.
class WebKitResponder final : public Responder::Impl {
 public:
  explicit WebKitResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  void respond(Response response) override {
    WebKitURISchemeRequest* request = request_;
    request_ = nullptr;
    dispatch(nullptr, [request, response = std::move(response)] {
      finish_request(request, response);
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
};

SchemeRequest scheme_request_of(WebKitURISchemeRequest* request) {
  SchemeRequest result;
  result.uri = webkit_uri_scheme_request_get_uri(request);
  if (const char* path = webkit_uri_scheme_request_get_path(request)) result.path = path;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&iter, headers);
    while (soup_message_headers_iter_next(&iter, &name, &value)) result.headers.emplace_back(name, value);
  }
  return result;
}

struct SchemeBinding {
  Parts* parts;
  AsyncSchemeHandler handler;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  Responder responder(std::make_unique<WebKitResponder>(request));
  try {
    binding->handler(*binding->parts->app, scheme_request_of(request), std::move(responder));
  } catch (const std::exception& error) {
    // The responder, if still here, answers 500 as it goes.
    g_warning("scheme request %s failed: %s", webkit_uri_scheme_request_get_uri(request), error.what());
  }
}

void free_scheme_binding(gpointer data) { delete static_cast<SchemeBinding*>(data); }

// The application origin: the embedded page, without a content security policy.
void on_origin_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  OriginAsset asset = parts->context->origin_assets(path ? path : "/");
  const std::size_t size = asset.bytes ? asset.bytes->size() : 0;
  Response response{
      200, {{"Content-Type", std::string(asset.mime)}, {"Content-Length", std::to_string(size)}}, {}};
  if (asset.bytes) response.body = Slice::whole(std::move(asset.bytes));
  Responder(std::make_unique<WebKitResponder>(request)).respond(std::move(response));
}

void register_schemes(Parts& parts) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(parts.web_context);
  // Secure and CORS-enabled, never "local": local schemes break images and fetches from the page.
  auto classify = [security](const char* scheme) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  };
  const std::string origin_scheme(parts.context->config.origin_scheme);
  classify(origin_scheme.c_str());
  webkit_web_context_register_uri_scheme(parts.web_context, origin_scheme.c_str(), on_origin_request, &parts,
                                         nullptr);
  for (auto& [scheme, handler] : parts.schemes) {
    classify(scheme.c_str());
    webkit_web_context_register_uri_scheme(parts.web_context, scheme.c_str(), on_scheme_request,
                                           new SchemeBinding{&parts, handler}, free_scheme_binding);
  }
}

// Added to the content manager; the caller owns the returned reference.
WebKitUserScript* add_document_start_script_kept(Parts& parts, const std::string& source) {
  const std::string pattern = origin_pattern(parts.context->config.origin_url);
  const gchar* const allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(parts.content_manager, script);
  return script;
}

void add_document_start_script(Parts& parts, const std::string& source) {
  webkit_user_script_unref(add_document_start_script_kept(parts, source));
}

// The page learns how it is painted (window.KELVARIN_PAINTING, "gpu" or "cpu") before its own scripts run:
// some of its styles pay off on one path and cost on the other. Called again when the mode changes, for the
// next load.
void tell_page_rendering(Parts& parts) {
  if (parts.painting_script) {
    webkit_user_content_manager_remove_script(parts.content_manager, parts.painting_script);
    webkit_user_script_unref(parts.painting_script);
  }
  parts.painting_script = add_document_start_script_kept(
      parts, std::string("window.KELVARIN_PAINTING = '") + rendering_name(parts.rendering) + "';");
}

void set_up_bridge(Parts& parts) {
  parts.content_manager = webkit_user_content_manager_new();
  parts.bridge =
      std::make_unique<PageBridge>(std::string(parts.context->config.origin_url), parts.invoke, *parts.app);
  parts.bridge->attach(parts.content_manager);
  add_document_start_script(parts, PageBridge::script());
  for (const auto& source : parts.init_scripts) add_document_start_script(parts, source);
}

// --- Web context -----------------------------------------------------------------------------------

std::filesystem::path app_data_dir_of(const Parts& parts) {
  if (parts.app_data_dir) return *parts.app_data_dir;
  return std::filesystem::path(g_get_user_data_dir()) / std::string(parts.context->config.identifier);
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

WebKitWebsiteDataManager* make_data_manager(const Parts& parts, const std::filesystem::path& data_dir) {
  WebKitWebsiteDataManager* manager = nullptr;
  const auto profile = data_dir / "webview";
  // WebKit reads directory names as UTF-8 text: given another name it silently writes its cache into the
  // working directory instead. Such a profile is kept in memory only, and the log says so.
  const bool storable = g_utf8_validate(profile.c_str(), -1, nullptr);
  if (!storable && !parts.context->config.web_view.private_profile) {
    gchar* shown = g_filename_display_name(profile.c_str());
    std::fprintf(stderr, "kelvarin: web storage is not kept between runs: the name of %s is not UTF-8\n",
                 shown);
    g_free(shown);
  }
  if (parts.context->config.web_view.private_profile || !storable) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    // The profile lives beside the packs, so web storage survives a restart.
    manager = webkit_website_data_manager_new("base-data-directory", (profile / "data").c_str(),
                                              "base-cache-directory", (profile / "cache").c_str(), nullptr);
  }
  // Everything the page loads is local; no proxy may see the media endpoint's token.
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                         nullptr);
  return manager;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Parts*>(data)->web_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  const std::string name(parts->context->config.product_name);
  webkit_application_info_set_name(info, name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  const std::string version(parts->context->config.version);
  std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), parts);
}

void make_web_context(Parts& parts, const std::filesystem::path& data_dir) {
  WebKitWebsiteDataManager* manager = make_data_manager(parts, data_dir);
  parts.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_schemes(parts);
  if (parts.automation.enabled) {
    webkit_web_context_set_automation_allowed(parts.web_context, TRUE);
    g_signal_connect(parts.web_context, "automation-started", G_CALLBACK(on_automation_started), &parts);
  }
}

// --- Rendering mode --------------------------------------------------------------------------------

// The display's GL renderer, from a throw-away GL context on the (realized, not yet shown) window;
// nothing when the display offers no GL.
std::optional<std::string> gl_renderer_of(GtkWidget* window) {
  gtk_widget_realize(window);
  GError* error = nullptr;
  GdkGLContext* gl = gdk_window_create_gl_context(gtk_widget_get_window(window), &error);
  if (!gl || !gdk_gl_context_realize(gl, &error)) {
    g_clear_error(&error);
    g_clear_object(&gl);
    return std::nullopt;
  }
  gdk_gl_context_make_current(gl);
  std::optional<std::string> renderer;
  if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
  gdk_gl_context_clear_current();
  g_object_unref(gl);
  return renderer;
}

// Before the first web process starts, which takes its painting mode from the environment.
void choose_rendering_mode(Parts& parts) {
  const char* asked = g_getenv(kRenderingVariable);
  const Result<RenderingRequest> request =
      parse_rendering_request(asked ? std::optional<std::string_view>(asked) : std::nullopt);
  if (!request) std::fprintf(stderr, "kelvarin: %s; choosing by the display\n", request.error().c_str());
  const RenderingRequest wanted = request ? request.value() : RenderingRequest::automatic;
  const char* engine_cpu = g_getenv(kCpuRenderingVariable);
  if (wanted == RenderingRequest::automatic && engine_cpu) {
    // The engine's own switch, set by the user: theirs to keep.
    parts.rendering = std::string_view(engine_cpu) == "0" ? Rendering::gpu : Rendering::cpu;
    return;
  }
  const auto renderer =
      wanted == RenderingRequest::automatic ? gl_renderer_of(parts.window) : std::optional<std::string>();
  parts.rendering = choose_rendering(wanted, renderer);
  if (parts.rendering == Rendering::cpu) {
    g_setenv(kCpuRenderingVariable, "1", TRUE);
  } else {
    g_unsetenv(kCpuRenderingVariable);
  }
}

// A web process that ended on its own while the GPU painted: the next one paints on the CPU.
void fall_back_to_cpu(Parts& parts) {
  if (parts.rendering != Rendering::gpu) return;
  parts.rendering = Rendering::cpu;
  g_setenv(kCpuRenderingVariable, "1", TRUE);
  tell_page_rendering(parts);
  std::fprintf(stderr, "kelvarin: the web process ended while painting on the GPU; painting on the CPU from now on\n");
}

// --- Window ----------------------------------------------------------------------------------------

// The view stays on the application origin: a file dropped onto the window (a navigation to its file: URI)
// or a link to anywhere else is refused, so no other page ever sits where the bridge is reachable.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  const auto* parts = static_cast<const Parts*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_under(uri, parts->context->config.origin_url) || (uri && std::string_view(uri) == "about:blank")) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A new page never fetches what the last one left behind.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  if (event == WEBKIT_LOAD_STARTED && parts->bridge) parts->bridge->forget_answers();
  if (event == WEBKIT_LOAD_STARTED) parts->page_loaded = false;
  if (event == WEBKIT_LOAD_FINISHED) {
    parts->page_loaded = true;
    for (const auto& link : parts->waiting_links) {
      webkit_web_view_evaluate_javascript(parts->web_view, link_event_script(link).c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
    parts->waiting_links.clear();
  }
}

void on_automation_close(WebKitWebView*, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  if (parts->window) gtk_widget_destroy(parts->window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  parts->window = nullptr;
  parts->web_process_watch.reset();
  parts->web_view = nullptr;
  if (parts->bridge) parts->bridge->set_view(nullptr);
  gtk_main_quit();
}

// WebKitGTK shows the page the mouse's back and forward buttons (X buttons 8 and 9) as a plain button 0 and
// may walk the engine's own history with them. The window keeps both from the engine and hands each one's
// release to the page as the DOM names it (MouseEvent.button 3 and 4), where it walks the map history.
constexpr guint kMouseBack = 8;
constexpr guint kMouseForward = 9;
constexpr const char* kMouseBackScript =
    "window.dispatchEvent(new MouseEvent('mouseup', { button: 3, bubbles: true, cancelable: true }));";
constexpr const char* kMouseForwardScript =
    "window.dispatchEvent(new MouseEvent('mouseup', { button: 4, bubbles: true, cancelable: true }));";

gboolean on_history_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != kMouseBack && event->button != kMouseForward) return FALSE;
  if (event->type == GDK_BUTTON_RELEASE) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget),
                                        event->button == kMouseBack ? kMouseBackScript : kMouseForwardScript, -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return TRUE;
}

// The page has a menu of its own (the DOM's contextmenu event still reaches it); the engine's Back,
// Reload and Inspect never show: Reload would throw away where the player was.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

// The window and the view in the page's colour from the first frame; a colour that does not parse
// leaves the toolkit's.
void paint_background(GtkWindow* window, WebKitWebView* view, std::string_view colour) {
  const std::string text(colour);
  GdkRGBA rgba;
  if (text.empty() || !gdk_rgba_parse(&rgba, text.c_str())) return;
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + text + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

WebKitWebView* make_web_view(Parts& parts) {
  const WebViewConfig& config = parts.context->config.web_view;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, config.javascript);
  webkit_settings_set_media_playback_requires_user_gesture(settings, !config.autoplay_without_gesture);
  // WebKitGTK binds no zoom keys (Ctrl with plus, minus or the wheel), which is what zoom_hotkeys off asks
  // for; turning them on would take key handlers of our own.
  if (parts.automation.enabled) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", config.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY, nullptr);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.web_context, "user-content-manager",
                   parts.content_manager, "settings", settings, "website-policies", policies,
                   "is-controlled-by-automation", parts.automation.enabled, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &parts);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &parts);
  if (parts.automation.enabled) g_signal_connect(view, "close", G_CALLBACK(on_automation_close), &parts);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_history_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_history_button), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  return view;
}

void make_window(Parts& parts) {
  const WindowConfig& config = parts.context->config.window;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  parts.window = GTK_WIDGET(window);
  const std::string title(config.title), label(config.label);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_role(window, label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(std::lround(config.min_width));
  hints.min_height = static_cast<int>(std::lround(config.min_height));
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  if (parts.context->icons) gtk_window_set_icon_list(window, parts.context->icons);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &parts);

  choose_rendering_mode(parts);
  tell_page_rendering(parts);
  parts.web_view = make_web_view(parts);
  paint_background(window, parts.web_view, config.background);
  parts.bridge->set_view(parts.web_view);
  parts.web_process_watch = std::make_unique<WebProcessWatch>(
      parts.web_view, std::string(parts.context->config.origin_url), [&parts] { fall_back_to_cpu(parts); });
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(parts.web_view));
  const std::string origin(parts.context->config.origin_url);
  const std::string start = parts.start_link ? start_url_with_link(origin, *parts.start_link) : origin;
  webkit_web_view_load_uri(parts.web_view, start.c_str());
  gtk_widget_show_all(parts.window);
  gtk_widget_grab_focus(GTK_WIDGET(parts.web_view));
}

// --- One instance per data directory --------------------------------------------------------------

// A link from another `kelvarin LINK` on the same data directory: to the page (once it has loaded), and
// the window to the front.
void on_link_action(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  const std::string link = g_variant_get_string(parameter, nullptr);
  if (parts->web_view && parts->page_loaded) {
    webkit_web_view_evaluate_javascript(parts->web_view, link_event_script(link).c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  } else {
    parts->waiting_links.push_back(link);
  }
  if (parts->window) gtk_window_present(GTK_WINDOW(parts->window));
}

void on_present_action(GSimpleAction*, GVariant*, gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  if (parts->window) gtk_window_present(GTK_WINDOW(parts->window));
}

// True when a window on this data directory already runs and has been handed the link (or asked to come
// to the front). Without a session bus every start is a window of its own, as before.
bool hand_to_running_instance(Parts& parts, const std::filesystem::path& data_dir) {
  // Only a session bus that is there: GLib would otherwise start one of its own on the X display
  // (dbus-launch), left running after the window.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::filesystem::path user_bus = std::filesystem::path(g_get_user_runtime_dir()) / "bus";
  std::error_code unused;
  if ((!address || !*address) && !std::filesystem::exists(user_bus, unused)) return false;
  const std::string id = application_id_for(parts.context->config.identifier, data_dir);
  if (!g_application_id_is_valid(id.c_str())) return false;
  parts.instance = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GSimpleAction* link = g_simple_action_new("link", G_VARIANT_TYPE_STRING);
  g_signal_connect(link, "activate", G_CALLBACK(on_link_action), &parts);
  g_action_map_add_action(G_ACTION_MAP(parts.instance), G_ACTION(link));
  g_object_unref(link);
  GSimpleAction* present = g_simple_action_new("present", nullptr);
  g_signal_connect(present, "activate", G_CALLBACK(on_present_action), &parts);
  g_action_map_add_action(G_ACTION_MAP(parts.instance), G_ACTION(present));
  g_object_unref(present);
  GError* error = nullptr;
  if (!g_application_register(parts.instance, nullptr, &error)) {
    g_clear_error(&error);
    return false;
  }
  if (!g_application_get_is_remote(parts.instance)) return false;
  if (parts.start_link) {
    g_action_group_activate_action(G_ACTION_GROUP(parts.instance), "link",
                                   g_variant_new_string(parts.start_link->c_str()));
  } else {
    g_action_group_activate_action(G_ACTION_GROUP(parts.instance), "present", nullptr);
  }
  if (GDBusConnection* bus = g_application_get_dbus_connection(parts.instance)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return true;
}

// The event loop's first turn: the window and its web view, then the set-up hook. Nothing the page asks
// for is handled before this returns.
gboolean first_turn(gpointer data) {
  auto* parts = static_cast<Parts*>(data);
  try {
    make_window(*parts);
    if (parts->setup) parts->setup(*parts->app);
  } catch (const std::exception& error) {
    parts->fatal = std::string("cannot set up the window: ") + error.what();
    if (parts->window) gtk_widget_destroy(parts->window);
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

Builder::Builder() : parts_(std::make_unique<Parts>()) {}

Builder::~Builder() {
  if (parts_->window) gtk_widget_destroy(parts_->window);
  if (parts_->painting_script) webkit_user_script_unref(parts_->painting_script);
  g_clear_object(&parts_->instance);
  g_clear_object(&parts_->content_manager);
  g_clear_object(&parts_->web_context);
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Builder& Builder::register_asynchronous_uri_scheme_protocol(std::string scheme, AsyncSchemeHandler handler) {
  parts_->schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke = std::move(handler);
  return *this;
}

Builder& Builder::initialization_script(std::string source) {
  parts_->init_scripts.push_back(std::move(source));
  return *this;
}

Builder& Builder::app_data_dir(std::filesystem::path dir) {
  parts_->app_data_dir = std::move(dir);
  return *this;
}

Builder& Builder::automation(AutomationOptions options) {
  parts_->automation = options;
  return *this;
}

Builder& Builder::start_link(std::optional<std::string> link) {
  parts_->start_link = std::move(link);
  return *this;
}

Status Builder::run(ContextPtr context) {
  Parts& parts = *parts_;
  if (!context) return Error{"no application context"};
  parts.context = std::move(context);
  const std::string identifier(parts.context->config.identifier);
  const std::string product(parts.context->config.product_name);
  // Matches the desktop entry org.kelvarin.Kelvarin.desktop, so the desktop pairs window and launcher.
  g_set_prgname(identifier.c_str());
  g_set_application_name(product.c_str());
  // Before the display: handing a link to the window that runs needs none.
  const auto data_dir = app_data_dir_of(parts);
  if (hand_to_running_instance(parts, data_dir)) return {};
  // GTK gets no command line to parse.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    return Error{std::string("cannot open display") + (display ? std::string(" ") + display : std::string())};
  }
  if (parts.context->icons) gtk_window_set_default_icon_list(parts.context->icons);

  parts.app = std::make_unique<AppHandle>(data_dir, executable_dir());
  parts.app->set_file_chooser(make_file_chooser(&parts.window, parts.automation.enabled, data_dir));
  make_web_context(parts, data_dir);
  set_up_bridge(parts);
  g_idle_add_full(G_PRIORITY_HIGH, first_turn, &parts, nullptr);
  gtk_main();
  if (parts.fatal) return Error{*parts.fatal};
  return {};
}

}  // namespace kelvarin::shell
