// A bare GTK 3 + WebKitGTK window with the host's window size and the engine's default settings: the
// "empty page in the same shell" for start-up, and the WebKitGTK runner for benchmark pages.
//   kelvarin-webkit-runner --blank COLOR          a page that is one colour (#rrggbb)
//   kelvarin-webkit-runner URL [--user-script FILE] [--acceleration never|always|on-demand]
// The page's console goes to standard output; a message to the benchDone handler closes the window. A web
// process that ends says so on standard error and ends the runner with status 3.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void on_console_done(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) { gtk_main_quit(); }

int exit_status = 0;

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "kelvarin-webkit-runner: the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended");
  exit_status = 3;
  gtk_main_quit();
}

std::string read_file(const char* path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, nullptr)) {
    std::fprintf(stderr, "kelvarin-webkit-runner: cannot read %s\n", path);
    std::exit(2);
  }
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* blank = nullptr;
  const char* url = nullptr;
  const char* user_script = nullptr;
  const char* acceleration = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--blank") == 0 && i + 1 < argc) {
      blank = argv[++i];
    } else if (std::strcmp(argv[i], "--acceleration") == 0 && i + 1 < argc) {
      acceleration = argv[++i];
    } else if (std::strcmp(argv[i], "--user-script") == 0 && i + 1 < argc) {
      user_script = argv[++i];
    } else {
      url = argv[i];
    }
  }
  if (!blank && !url) {
    std::fprintf(stderr, "usage: kelvarin-webkit-runner (--blank COLOR | URL [--user-script FILE] [--acceleration never|always|on-demand])\n");
    return 2;
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (user_script) {
    WebKitUserScript* script =
        webkit_user_script_new(read_file(user_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // window.webkit.messageHandlers.benchDone.postMessage(...) ends the run.
  g_signal_connect(content, "script-message-received::benchDone", G_CALLBACK(on_console_done), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "benchDone");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (acceleration) {
    if (std::strcmp(acceleration, "never") == 0) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    } else if (std::strcmp(acceleration, "always") == 0) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    } else if (std::strcmp(acceleration, "on-demand") == 0) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
    } else {
      std::fprintf(stderr, "kelvarin-webkit-runner: --acceleration takes never, always or on-demand\n");
      return 2;
    }
  }
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kelvarin bench");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (blank) {
    const std::string html =
        std::string("<!DOCTYPE html><html><body style=\"margin:0;background:") + blank + "\"></body></html>";
    webkit_web_view_load_html(view, html.c_str(), nullptr);
  } else {
    webkit_web_view_load_uri(view, url);
  }
  gtk_widget_show_all(window);
  gtk_main();
  std::fflush(stdout);
  return exit_status;
}
