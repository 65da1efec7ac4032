// The window's file dialogs (GTK's native file chooser), behind AppHandle::choose_file.
#pragma once

#include <filesystem>

#include "shell/shell.h"

typedef struct _GtkWidget GtkWidget;

namespace kelvarin::shell {

// The environment variable through which tests answer the dialogs of the automation build (and only that):
// set to a path, every dialog returns it at once without showing (a relative path is taken within the
// data directory); set but empty, every dialog is cancelled.
inline constexpr const char* kDialogAnswerVariable = "KELVARIN_DIALOG_ANSWER";

// Dialogs over *window (read at each call: the window is made after the chooser). automation: the build is
// driven by tests, which may answer through kDialogAnswerVariable.
FileChooser make_file_chooser(GtkWidget* const* window, bool automation, std::filesystem::path data_dir);

}  // namespace kelvarin::shell
