/*
 * Carries out the page's player commands: arguments are checked first, then the PlayerStore is
 * called, and its result goes back as JSON text or as an error message. A command returns at the
 * first argument that fails, before the store is asked to change anything. Export and import move
 * whole documents between the store and a file, and the remaining helpers decode a picture sent as
 * base64, make a file name from a suggestion and write a file in one step. No state is kept here
 * between calls; what lasts is in the store or on disk.
 */
#include "core/player/player_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/bridge_args.h"

namespace kelvarin::player {

namespace {

using bridge::integer_arg;
using bridge::invalid_arg;
using bridge::required_arg;
using bridge::string_arg;

constexpr std::int64_t kDefaultSearchLimit = 50;
constexpr std::int64_t kMaxSearchLimit = 500;
// 64 MiB, or 67108864 bytes; the message in read_small_file spells the figure out and has to
// change with it.
constexpr std::uintmax_t kMaxImportBytes = std::uintmax_t{64} << 20;

// Answers the page as JSON text; a store error becomes the rejection's message.
Result<std::string> answer(const Result<Json>& result) {
  if (!result) return Error{result.error()};
  return result.value().dump();
}

// "bookmark" or "entry"; the page says which kind of mark it means.
Result<std::string> type_arg(const nlohmann::json& args, std::string_view command) {
  auto type = string_arg(args, command, "type");
  if (!type) return type;
  // The callers test only for "bookmark" and take the rest as "entry", so no other value may pass
  // here.
  if (type.value() != "bookmark" && type.value() != "entry") {
    return invalid_arg(command, "type", "invalid value: \"" + type.value() + "\", expected \"bookmark\" or \"entry\"");
  }
  return type;
}

// The size is asked before anything is read, so an oversized file is refused without being loaded.
Result<std::string> read_small_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error{"cannot read " + path.string() + ": " + ec.message()};
  if (size > kMaxImportBytes) return Error{path.string() + " is larger than 64 MiB: not a player data file"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path.string()};
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Error{"cannot read " + path.string()};
  return text;
}

// Takes the standard alphabet and the URL-safe one ("-" and "_") alike, even mixed in one text; -1
// marks a character of neither.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

Result<std::string> state_get_command(PlayerStore& store, const nlohmann::json&) {
  return answer(store.last_place());
}

Result<std::string> state_put_command(PlayerStore& store, const nlohmann::json& args) {
  auto state = required_arg(args, "player_state_put", "state");
  if (!state) return Error{state.error()};
  auto updated = store.put_last_place(Json(*state.value()));
  if (!updated) return Error{updated.error()};
  return Json{{"updatedAt", updated.value()}}.dump();
}

Result<std::string> setting_get_command(PlayerStore& store, const nlohmann::json& args) {
  // Without a key, or with a null one, the answer is all the settings; with a key it is an object
  // of that key and its value.
  if (!args.is_object() || !args.contains("key") || args["key"].is_null()) return answer(store.settings());
  auto key = string_arg(args, "player_setting_get", "key");
  if (!key) return key;
  auto value = store.setting(key.value());
  if (!value) return Error{value.error()};
  return Json{{"key", key.value()}, {"value", value.value()}}.dump();
}

Result<std::string> setting_put_command(PlayerStore& store, const nlohmann::json& args) {
  constexpr std::string_view kName = "player_setting_put";
  auto key = string_arg(args, kName, "key");
  if (!key) return key;
  auto value = required_arg(args, kName, "value");
  if (!value) return Error{value.error()};
  // Only this key has its type checked here; the value of another key goes to the store as it
  // came.
  if (key.value() == kResumeOnStart && !value.value()->is_boolean() && !value.value()->is_null()) {
    return invalid_arg(kName, "value", std::string("invalid type: ") + value.value()->type_name() +
                                               ", expected true or false for resumeOnStart");
  }
  auto done = store.put_setting(key.value(), Json(*value.value()));
  if (!done) return Error{done.error()};
  // Echoes the value from the arguments; it is not read back from the store.
  return Json{{"key", key.value()}, {"value", Json(*value.value())}}.dump();
}

Result<std::string> marks_list_command(PlayerStore& store, const nlohmann::json& args) {
  std::optional<std::int64_t> map;
  // A missing map and a null one mean the same: marks is called with an empty optional.
  if (args.is_object() && args.contains("map") && !args["map"].is_null()) {
    auto id = integer_arg(args, "player_marks_list", "map");
    if (!id) return Error{id.error()};
    map = id.value();
  }
  return answer(store.marks(map));
}

Result<std::string> mark_put_command(PlayerStore& store, const nlohmann::json& args) {
  constexpr std::string_view kName = "player_mark_put";
  auto type = type_arg(args, kName);
  if (!type) return type;
  // A copy, because args is const; "type" only chooses the store call, and the other fields are
  // passed on as the mark.
  Json mark(args);
  mark.erase("type");
  if (type.value() == "bookmark") {
    auto saved = store.put_bookmark(mark);
    if (!saved) return Error{std::string(kName) + ": " + saved.error()};
    return Json{{"bookmark", saved.value()}}.dump();
  }
  auto saved = store.put_entry(mark);
  if (!saved) return Error{std::string(kName) + ": " + saved.error()};
  return Json{{"entry", saved.value()}}.dump();
}

// A bookmark is named by its id alone, an entry by map, kind and key together. A false from the
// store is still a successful answer, {"deleted":false}, and not an error.
Result<std::string> mark_delete_command(PlayerStore& store, const nlohmann::json& args) {
  constexpr std::string_view kName = "player_mark_delete";
  auto type = type_arg(args, kName);
  if (!type) return type;
  Result<bool> deleted = false;
  if (type.value() == "bookmark") {
    auto id = integer_arg(args, kName, "id");
    if (!id) return Error{id.error()};
    deleted = store.delete_bookmark(id.value());
  } else {
    auto map = integer_arg(args, kName, "map");
    if (!map) return Error{map.error()};
    auto kind = string_arg(args, kName, "kind");
    if (!kind) return kind;
    auto key = string_arg(args, kName, "key");
    if (!key) return key;
    deleted = store.delete_entry(map.value(), kind.value(), key.value());
  }
  if (!deleted) return Error{deleted.error()};
  return Json{{"deleted", deleted.value()}}.dump();
}

Result<std::string> notes_search_command(PlayerStore& store, const nlohmann::json& args) {
  constexpr std::string_view kName = "player_notes_search";
  auto q = string_arg(args, kName, "q");
  if (!q) return q;
  std::int64_t limit = kDefaultSearchLimit;
  if (args.contains("limit") && !args["limit"].is_null()) {
    auto given = integer_arg(args, kName, "limit");
    if (!given) return Error{given.error()};
    // Out of range is refused, not clamped: 0 and 501 both fail, 1 and 500 pass.
    if (given.value() < 1 || given.value() > kMaxSearchLimit) {
      return invalid_arg(kName, "limit", "invalid value: " + std::to_string(given.value()) +
                                                 ", expected an integer from 1 to " + std::to_string(kMaxSearchLimit));
    }
    limit = given.value();
  }
  return answer(store.search_notes(q.value(), limit));
}

Result<std::string> notice_command(PlayerStore& store, const nlohmann::json&) {
  // Starts as an array so that a store without notices answers [] and not null.
  Json notices = Json::array();
  for (const Notice& n : store.notices()) {
    notices.push_back(Json{{"kind", n.kind}, {"message", n.message}, {"path", n.path}});
  }
  return Json{{"notices", notices},
              {"available", store.available()},
              {"writable", store.writable()},
              {"schema", store.schema_version()},
              {"path", store.path().string()}}
      .dump();
}

Result<ImportMode> import_mode_arg(const nlohmann::json& args) {
  // merge is the default, so replace happens only when it is asked for by name.
  if (!args.is_object() || !args.contains("mode") || args["mode"].is_null()) return ImportMode::merge;
  const nlohmann::json& mode = args["mode"];
  if (mode == "merge") return ImportMode::merge;
  if (mode == "replace") return ImportMode::replace;
  // A mode that is not a string equals neither name and ends here too; dump shows it as the JSON
  // it was.
  return invalid_arg("player_import", "mode", "invalid value: " + mode.dump() +
                                                      ", expected \"merge\" or \"replace\"");
}

Result<std::string> export_to(PlayerStore& store, const std::filesystem::path& path) {
  auto doc = store.export_document();
  if (!doc) return Error{doc.error()};
  // The file is written before the answer is built, so the counts are reported only for an export
  // that reached its place.
  auto written = write_file_atomically(path, doc.value().dump(2) + "\n");
  if (!written) return Error{written.error()};
  return Json{{"path", path.string()},
              {"bookmarks", doc.value()["bookmarks"].size()},
              {"entries", doc.value()["entries"].size()}}
      .dump();
}

Result<std::string> import_from(PlayerStore& store, const std::filesystem::path& path, ImportMode mode) {
  auto text = read_small_file(path);
  if (!text) return Error{text.error()};
  // With exceptions turned off, a syntax error gives a discarded value, which becomes an Error
  // below before the store is touched.
  Json doc = Json::parse(text.value(), nullptr, false);
  if (doc.is_discarded()) return Error{path.filename().string() + " is not a JSON file"};
  auto counts = store.import_document(doc, mode);
  if (!counts) return Error{path.filename().string() + ": " + counts.error()};
  return Json{{"path", path.string()},
              {"mode", mode == ImportMode::merge ? "merge" : "replace"},
              {"bookmarks", counts.value().bookmarks},
              {"entries", counts.value().entries},
              {"settings", counts.value().settings}}
      .dump();
}

Result<std::string> png_arg(const nlohmann::json& args) {
  constexpr std::string_view kName = "save_png";
  auto text = string_arg(args, kName, "base64");
  if (!text) return text;
  // A view into text, which must live until the decoding is done.
  std::string_view in = text.value();
  // A data: URL as canvas.toDataURL gives it is taken as well.
  if (const auto comma = in.find(','); in.starts_with("data:") && comma != std::string_view::npos) {
    // "data:image/png;base64,iVBO" leaves "iVBO". The media type is not looked at; the signature
    // test below decides.
    in.remove_prefix(comma + 1);
  }
  std::string out;
  if (!append_base64(in, out)) return invalid_arg(kName, "base64", "not base64 text");
  // Compares the eight signature bytes only; the rest of the picture is not examined.
  if (!out.starts_with("\x89PNG\r\n\x1a\n")) return invalid_arg(kName, "base64", "not a PNG picture");
  return out;
}

// Gathers four characters of 6 bits into 24 bits and writes them as three bytes: "TWFu" is 19, 22,
// 5, 46, together 0x4D616E, so "Man". On false, out may already hold the bytes decoded before the
// bad character.
bool append_base64(std::string_view in, std::string& out) {
  out.reserve(out.size() + in.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : in) {
    // Padding and line breaks add no bits; the number of characters left over at the end tells the
    // length, so unpadded text decodes as well.
    if (c == '=' || c == '\n' || c == '\r') continue;
    const int v = base64_value(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xff);
      out += static_cast<char>((bits >> 8) & 0xff);
      out += static_cast<char>(bits & 0xff);
      bits = 0;
      count = 0;
    }
  }
  // One character left over has 6 bits, too few for a byte.
  if (count == 1) return false;
  // Two characters hold 12 bits, one byte and 4 spare bits: "TQ" gives 0x4D0, shifted to 0x4D,
  // "M".
  if (count == 2) out += static_cast<char>((bits >> 4) & 0xff);
  if (count == 3) {
    // Three characters hold 18 bits, two bytes and 2 spare bits: "TWE" gives "Ma".
    out += static_cast<char>((bits >> 10) & 0xff);
    out += static_cast<char>((bits >> 2) & 0xff);
  }
  return true;
}

std::string suggested_file_name(const nlohmann::json& args, std::string_view fallback, std::string_view suffix) {
  std::string name;
  if (args.is_object() && args.contains("suggestedName") && args["suggestedName"].is_string()) {
    name = args["suggestedName"].get<std::string>();
  }
  // A name, never a path: separators and control characters become '_'.
  for (char& c : name) {
    // The cast matters where char is signed: without it the bytes of UTF-8 letters would be
    // negative, count as below 0x20 and be replaced.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  // Cut before the suffix is added, so the suffix survives; the result may be longer than 200
  // bytes by the suffix.
  if (name.size() > 200) name.resize(200);
  // Tested after the dots are gone, so a name such as "..." gets the fallback too. "../a" with
  // suffix ".png" becomes "_a.png".
  if (name.empty()) name = fallback;
  if (!name.ends_with(suffix)) name += suffix;
  return name;
}

// Writes a temporary file and renames it over path, so path holds either what it held before or
// all of bytes, never a part.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.empty() || path.filename().empty()) return Error{"no file name to write to"};
  // Beside the target, because rename cannot cross file systems. mkstemp replaces the six X in
  // place, so temp then holds the real name.
  std::string temp = path.string() + ".part-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Error{"cannot write " + path.string() + ": " + std::strerror(errno)};
  bool ok = true;
  std::size_t at = 0;
  while (ok && at < bytes.size()) {
    // write may take fewer bytes than offered; the loop goes on from at, and a call interrupted by
    // a signal is repeated.
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<std::size_t>(n);
  }
  // Kept now, since the calls below may overwrite errno; the first failure is the one reported.
  int saved = ok ? 0 : errno;
  // mkstemp makes the file 0600; a saved file gets the usual mode.
  ok = ok && ::fchmod(fd, 0644) == 0;
  // Before the rename, so that after a crash the name does not lead to contents that never reached
  // the disk.
  ok = ok && ::fsync(fd) == 0;
  if (!ok && saved == 0) saved = errno;
  // close stands first in the test so that it runs after a failure as well; its own error counts
  // only when nothing failed earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    // The temporary file is removed on a failure and whatever was at path is left as it was.
    return Error{"cannot write " + path.string() + ": " + std::strerror(saved)};
  }
  return {};
}

}  // namespace kelvarin::player
