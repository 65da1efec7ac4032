/*
 * Gives the shell a callback that asks the user for a path and hands the result to a completion
 * function. In the automation build an environment variable can supply the answer, and completion
 * then runs before the callback returns. Otherwise a modal native dialog is shown and completion
 * runs later, from its response signal; a heap record carries the completion function from one to
 * the other.
 */
#include "shell/file_dialog.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace kelvarin::shell {

namespace {

// Allocated in show() and deleted by on_response(); dialog holds the reference that creation
// returned, since GTK does not own native dialogs.
struct Pending {
  GtkFileChooserNative* dialog = nullptr;
  FileDialogDone done;
};

void on_response(GtkNativeDialog* native, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
      chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  // The completion function runs last, after the dialog is released; any response but accept gives
  // it an empty optional.
  FileDialogDone done = std::move(pending->done);
  g_object_unref(pending->dialog);
  done(std::move(chosen));
}

void show(GtkWidget* window, const FileDialogRequest& request, FileDialogDone done) {
  const bool save = request.mode == FileDialogRequest::Mode::save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.c_str(), window ? GTK_WINDOW(window) : nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "保存" : "打开", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  const char* folder = g_get_user_special_dir(request.folder == FileDialogRequest::Folder::pictures
                                                  ? G_USER_DIRECTORY_PICTURES
                                                  : G_USER_DIRECTORY_DOCUMENTS);
  // The lookup yields null when the user has no such directory configured, and a configured one
  // may be gone; home stands in for both.
  if (!folder || !g_file_test(folder, G_FILE_TEST_IS_DIR)) folder = g_get_home_dir();
  if (folder) gtk_file_chooser_set_current_folder(chooser, folder);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  if (!request.filter_pattern.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, request.filter_pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  auto* pending = new Pending{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

FileChooser make_file_chooser(GtkWidget* const* window, bool automation, std::filesystem::path data_dir) {
  return [window, automation, data_dir = std::move(data_dir)](FileDialogRequest request, FileDialogDone done) {
    if (automation) {
      if (const char* answer = std::getenv(kDialogAnswerVariable)) {
        if (*answer == '\0') {
          done(std::optional<std::filesystem::path>());
        } else {
          // With data_dir /tmp/k, the answer out.png gives /tmp/k/out.png.
          done(std::optional<std::filesystem::path>(data_dir / answer));  // an absolute answer replaces data_dir
        }
        return;
      }
    }
    show(*window, request, std::move(done));
  };
}

}  // namespace kelvarin::shell
