// The desktop web-view shell: one window with one web view showing the embedded page. This interface
// knows no toolkit; gtk_webkit.cpp implements it on GTK 3 and WebKitGTK.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "shell/config.h"
#include "core/response.h"
#include "core/result.h"
#include "core/shared_buffer.h"

namespace kelvarin::shell {

// A file dialog over the window: save (the name offered is suggested_name) or open.
struct FileDialogRequest {
  enum class Mode { save, open };
  Mode mode = Mode::open;
  std::string title;
  std::string suggested_name;
  std::string filter_name;     // e.g. "JSON"
  std::string filter_pattern;  // e.g. "*.json"
  // Where the dialog starts: the player's documents or pictures folder (else home).
  enum class Folder { documents, pictures };
  Folder folder = Folder::documents;
};
// Called once on the event-loop thread: the path chosen, nothing when the player cancelled, or an error
// when no dialog could be shown.
using FileDialogDone = std::function<void(Result<std::optional<std::filesystem::path>>)>;
using FileChooser = std::function<void(FileDialogRequest, FileDialogDone)>;

// Handed to the set-up hook, commands and scheme handlers: path services and the managed state.
class AppHandle {
 public:
  AppHandle(std::optional<std::filesystem::path> app_data_dir,
            std::optional<std::filesystem::path> executable_dir)
      : app_data_dir_(std::move(app_data_dir)), executable_dir_(std::move(executable_dir)) {}

  // The per-user data directory of the application identifier; nothing when the platform names none.
  const std::optional<std::filesystem::path>& app_data_dir() const { return app_data_dir_; }
  // The directory holding the running executable.
  const std::optional<std::filesystem::path>& executable_dir() const { return executable_dir_; }

  // Shows a file dialog (on the event-loop thread); without a window it answers an error at once.
  void choose_file(FileDialogRequest request, FileDialogDone done) const {
    if (!file_chooser_) {
      done(Error{"no window to show a file dialog in"});
      return;
    }
    file_chooser_(std::move(request), std::move(done));
  }
  // Set by the backend before the set-up hook runs.
  void set_file_chooser(FileChooser chooser) { file_chooser_ = std::move(chooser); }

  // Registered once, from the set-up hook; lives as long as the shell.
  template <class T>
  void manage(std::unique_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(state));
  }
  template <class T>
  T* state() const {
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::optional<std::filesystem::path> app_data_dir_;
  std::optional<std::filesystem::path> executable_dir_;
  FileChooser file_chooser_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

struct SchemeRequest {
  std::string uri;
  std::string path;  // the URL's path, escapes kept, without the query
  std::vector<std::pair<std::string, std::string>> headers;

  // Header names compare without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Answers one scheme request. Call respond() once, from any thread; dropping a Responder unanswered
// answers 500, so the page never waits on a request forever.
class Responder {
 public:
  class Impl {
   public:
    virtual ~Impl() = default;
    virtual void respond(Response response) = 0;
  };

  explicit Responder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();

  void respond(Response response) &&;

 private:
  std::unique_ptr<Impl> impl_;
};

// Called on the event-loop thread; returns at once and answers later through the responder.
using AsyncSchemeHandler = std::function<void(AppHandle&, SchemeRequest, Responder)>;

// The answer to a page bridge call: resolves with the value's text, or rejects with the error's message
// (the rejection value is the string itself, not an error object).
using BridgeReply = Result<std::string>;

// Answers one page bridge call. Call reply() once, from any thread; the page gets the answer on the
// event-loop thread. Dropping a BridgeResponder unanswered rejects the call, so the page never waits on
// it forever.
class BridgeResponder {
 public:
  class Impl {
   public:
    virtual ~Impl() = default;
    virtual void reply(BridgeReply reply) = 0;
  };

  explicit BridgeResponder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  BridgeResponder(BridgeResponder&&) noexcept = default;
  BridgeResponder& operator=(BridgeResponder&&) noexcept = default;
  ~BridgeResponder();

  void reply(BridgeReply reply) &&;
  // The same responder, with observer told of the answer (on the answering thread) before the page is.
  BridgeResponder observed(std::function<void(const BridgeReply&)> observer) &&;

 private:
  std::unique_ptr<Impl> impl_;
};

// Page bridge calls, on the event-loop thread. Answers through the responder, at once or later from
// another thread, so a slow command never holds up the window.
using InvokeHandler =
    std::function<void(AppHandle&, std::string_view name, const nlohmann::json& args, BridgeResponder)>;

using SetupHook = std::function<void(AppHandle&)>;

// One page asset of the application origin.
struct OriginAsset {
  std::string_view mime;
  SharedBuffer bytes;
};
using OriginAssets = std::function<OriginAsset(std::string_view url_path)>;

// Test driving through WebKitWebDriver; only the automation build sets it.
struct AutomationOptions {
  bool enabled = false;
};

class Context;
struct ContextDeleter {
  void operator()(Context* context) const;
};
using ContextPtr = std::unique_ptr<Context, ContextDeleter>;

// The application context: the configuration, the embedded page and the window icon. Built off the main
// thread, before the toolkit starts, so it touches no widget.
Result<ContextPtr> build_context(const AppConfig& config, OriginAssets origin_assets);

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Called once, on the event loop's first turn, after the window and its web view exist.
  Builder& setup(SetupHook hook);
  Builder& register_asynchronous_uri_scheme_protocol(std::string scheme, AsyncSchemeHandler handler);
  Builder& invoke_handler(InvokeHandler handler);
  // A script run in the page at document start, after the page bridge is defined.
  Builder& initialization_script(std::string source);
  // Replaces the platform's application data directory.
  Builder& app_data_dir(std::filesystem::path dir);
  Builder& automation(AutomationOptions options);
  // A link to a place (place_link.h) to start on. When a window already runs on the same data directory,
  // run() hands it the link (or, with none, brings that window to the front) and returns at once.
  Builder& start_link(std::optional<std::string> link);

  // Runs the event loop on this thread until the window is closed, or until starting fails.
  Status run(ContextPtr context);

  struct Parts;  // the backend's own state

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace kelvarin::shell
