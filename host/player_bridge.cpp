// The store's calls are small transactions in WAL mode with synchronous=NORMAL: a commit appends to the WAL
// without an fsync, so they run on the event-loop thread, in the order the page made them (a last place
// written on a worker could overtake a newer one). What does cost an fsync (the checkpoint, writing an
// export or a picture) runs on the blocking pool.
#include "player_bridge.h"

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/player/player_commands.h"
#include "core/player/player_store.h"
#include "core/player/png_transfer.h"
#include "shell/runtime.h"

namespace kelvarin {

namespace {

using player::PlayerStore;

std::string cancelled() { return nlohmann::json{{"cancelled", true}}.dump(); }

// Shows the dialog, then runs work(path) on the blocking pool and answers with what it returns.
template <class Work>
void after_dialog(shell::AppHandle& app, shell::FileDialogRequest request, shell::BridgeResponder responder,
                  Work work) {
  // The dialog callback and the blocking job it starts both need the one responder, so they share
  // it. The three outcomes below exclude each other, and the branch taken uses the responder up
  // with a moved reply.
  auto shared = std::make_shared<shell::BridgeResponder>(std::move(responder));
  app.choose_file(std::move(request), [shared, work = std::move(work)](
                                          Result<std::optional<std::filesystem::path>> chosen) mutable {
    // Two layers of result are told apart here. An error means the dialog itself failed, an empty
    // optional means nothing was chosen, and a path means go on.
    if (!chosen) {
      std::move(*shared).reply(Error{chosen.error()});
      return;
    }
    if (!chosen.value()) {
      // Cancelling is an ordinary answer and not an Error, so the page's call does not fail
      // because the player changed their mind.
      std::move(*shared).reply(cancelled());
      return;
    }
    // The job runs after this callback may have returned, so it owns copies: the path is copied
    // out of chosen, and work is moved along. That move makes the callback good for one call only.
    shell::spawn_blocking([shared, work = std::move(work), path = *chosen.value()]() mutable {
      std::move(*shared).reply(work(path));
    });
  });
}

// Local date as eight digits for a file name. localtime_r fills the caller's own tm, where
// localtime would use a static one shared between threads.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y%m%d", &tm);
  return buffer;
}

}  // namespace

// The command runs right here on the calling thread, which is what keeps the page's writes in
// order. Handing it to the pool would lose that.
shell::BridgeReply run_player_command(shell::AppHandle& app, const nlohmann::json& args, PlayerCommand command) {
  PlayerStore* store = app.state<PlayerStore>();
  if (!store) return Error{"the player database is not ready"};
  shell::BridgeReply reply = command(*store, args);
  // Asked after the command, so the write just made is counted. The reply is already formed by
  // then: it neither waits for the checkpoint nor reports how it went.
  if (store->claim_checkpoint()) shell::spawn_blocking([store] { store->checkpoint(); });
  return reply;
}

// Whatever can be refused is refused before the dialog opens, so nobody picks a file name for an
// export that cannot happen.
void player_export_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder) {
  PlayerStore* store = app.state<PlayerStore>();
  if (!store) return std::move(responder).reply(Error{"the player database is not ready"});
  if (!store->available()) return std::move(responder).reply(Error{store->notices().back().message});
  // args is read here, while the call is still running; the job captures only the store. The
  // export itself starts once a path is chosen, so it sees the store as it is then, not as it was
  // when the dialog opened.
  after_dialog(app,
               {.mode = shell::FileDialogRequest::Mode::save,
                .title = "导出书签和备注",
                .suggested_name = player::suggested_file_name(args, "kelvarin-player-" + today(), ".json"),
                .filter_name = "JSON",
                .filter_pattern = "*.json",
                .folder = shell::FileDialogRequest::Folder::documents},
               std::move(responder),
               [store](const std::filesystem::path& path) { return player::export_to(*store, path); });
}

// Import needs a writable store, where export is content with an available one. The mode is parsed
// before that check, so a bad mode is what gets reported even when the store is read-only.
void player_import_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder) {
  PlayerStore* store = app.state<PlayerStore>();
  if (!store) return std::move(responder).reply(Error{"the player database is not ready"});
  auto mode = player::import_mode_arg(args);
  if (!mode) return std::move(responder).reply(Error{mode.error()});
  if (!store->writable()) return std::move(responder).reply(Error{store->notices().back().message});
  after_dialog(app,
               {.mode = shell::FileDialogRequest::Mode::open,
                .title = "导入书签和备注",
                .suggested_name = "",
                .filter_name = "JSON",
                .filter_pattern = "*.json",
                .folder = shell::FileDialogRequest::Folder::documents},
               std::move(responder), [store, mode = mode.value()](const std::filesystem::path& path) {
                 return player::import_from(*store, path, mode);
               });
}

namespace {

// Shows the save dialog for a checked PNG and writes it atomically.
void save_picture(shell::AppHandle& app, std::string bytes, const nlohmann::json& name_args,
                  shell::BridgeResponder responder) {
  // The picture moves into the job and stays in memory while the dialog is open. The "bytes" field
  // of the answer is the size of the PNG, not of the JSON.
  after_dialog(app,
               {.mode = shell::FileDialogRequest::Mode::save,
                .title = "保存图片",
                .suggested_name = player::suggested_file_name(name_args, "kelvarin-map", ".png"),
                .filter_name = "PNG",
                .filter_pattern = "*.png",
                .folder = shell::FileDialogRequest::Folder::pictures},
               std::move(responder),
               [bytes = std::move(bytes)](const std::filesystem::path& path) -> shell::BridgeReply {
                 auto written = player::write_file_atomically(path, bytes);
                 if (!written) return Error{written.error()};
                 return nlohmann::json{{"path", path.string()}, {"bytes", bytes.size()}}.dump();
               });
}

}  // namespace

// The picture is checked before the dialog appears. args goes along as well, because the suggested
// file name is taken from it.
void save_png_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder) {
  auto png = player::png_arg(args);
  if (!png) return std::move(responder).reply(Error{png.error()});
  save_picture(app, std::move(png).value(), args, std::move(responder));
}

// Begin, piece and end are separate bridge calls whose only link is the PngTransfer registered on
// the app, so the picture's state lives there between calls.
shell::BridgeReply save_png_begin_bridge(shell::AppHandle& app, const nlohmann::json& args) {
  auto* transfer = app.state<player::PngTransfer>();
  if (!transfer) return Error{"the window is not ready to save pictures"};
  return transfer->begin(args);
}

shell::BridgeReply save_png_piece_bridge(shell::AppHandle& app, const nlohmann::json& args) {
  auto* transfer = app.state<player::PngTransfer>();
  if (!transfer) return Error{"the window is not ready to save pictures"};
  return transfer->piece(args);
}

void save_png_end_bridge(shell::AppHandle& app, const nlohmann::json& args, shell::BridgeResponder responder) {
  auto* transfer = app.state<player::PngTransfer>();
  if (!transfer) return std::move(responder).reply(Error{"the window is not ready to save pictures"});
  auto picture = transfer->end(args);
  if (!picture) return std::move(responder).reply(Error{picture.error()});
  // The name is wrapped in an object so that save_picture can read it the way it reads the page's
  // own arguments in save_png_bridge.
  save_picture(app, std::move(picture.value().bytes), {{"suggestedName", picture.value().suggested_name}},
               std::move(responder));
}

}  // namespace kelvarin
