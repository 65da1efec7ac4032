/*
 * Turns a file, or text already in memory, into a LoadedDocument whose status and message tell the
 * outcome. load_document tests the file step by step (status, kind, size, read, UTF-8) and hands
 * the text to parse_document. That runs nlohmann's event parser, and BoundedDomBuilder builds
 * doc.value from the events while tracking the open containers. When parsing fails, the helpers
 * make one message from the error position: line, column, plain cause and an excerpt.
 */
#include "json_load.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/pack_format.h"

namespace kelvarin::pack {

namespace {

using Json = nlohmann::json;

// Builds the DOM like nlohmann's own parser, but gives up past a nesting limit and keeps the first error.
class BoundedDomBuilder {
 public:
  BoundedDomBuilder(Json& root, std::size_t max_nesting) : root_(root), max_nesting_(max_nesting) {}

  bool null() { return place(nullptr); }
  bool boolean(bool v) { return place(v); }
  bool number_integer(Json::number_integer_t v) { return place(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return place(v); }
  bool string(std::string& v) { return place(std::move(v)); }
  bool binary(Json::binary_t& v) { return place(std::move(v)); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  // Creates the member as null, or finds it again when the name is repeated, so a later duplicate
  // replaces the earlier value: {"a":1,"a":2} ends with a = 2.
  bool key(std::string& k) {
    member_ = &(*stack_.back())[k];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_position_ = position;
    error_ = e.what();
    return false;
  }

  std::optional<std::size_t> too_deep_at;
  std::size_t error_position_ = 0;
  std::string error_;

 private:
  // Puts a value where it belongs: at the root, at the end of the innermost open array, or in the
  // member that key() chose. last_ then points at the stored value, which open() needs to descend
  // into it.
  bool place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      last_ = &root_;
    } else if (stack_.back()->is_array()) {
      // push_back may move the elements of this array, but no pointer to them is on the stack:
      // this is the innermost open container, so its children are closed.
      stack_.back()->push_back(std::move(v));
      last_ = &stack_.back()->back();
    } else {
      *member_ = std::move(v);
      last_ = member_;
    }
    return true;
  }

  bool open(Json v) {
    // With a limit of 64, 64 open containers pass; the next one sets too_deep_at to 65 and stops
    // the parser without a parse_error call.
    if (stack_.size() >= max_nesting_) {
      too_deep_at = stack_.size() + 1;
      return false;
    }
    place(std::move(v));
    stack_.push_back(last_);
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::size_t max_nesting_;
  std::vector<Json*> stack_;
  Json* member_ = nullptr;
  Json* last_ = nullptr;
};

// `position` counts the characters read up to and including the one where parsing failed.
std::string line_and_column(const std::string& text, std::size_t position) {
  if (position > 0) --position;
  std::size_t line = 1, column = 1;
  for (std::size_t k = 0; k < position && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
      ++column;  // count characters, not bytes
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text of the line around a byte offset, with "▶" before the byte where parsing stopped: at most
// kAround characters either side, control characters shown as spaces.
std::string line_excerpt(const std::string& text, std::size_t at) {
  constexpr std::size_t kAround = 30;
  at = std::min(at, text.size());
  // Searching from at - 1 makes a newline at `at` the end of the line shown, not its start. At 0
  // the subtraction would wrap, so the line begins at 0.
  std::size_t begin = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  std::size_t from = at;
  // Each step moves back over a whole character, so the cut does not fall inside a UTF-8 sequence.
  for (std::size_t n = 0; from > begin && n < kAround; ++n) {
    do --from;
    while (from > begin && continuation(text[from]));
  }
  std::size_t to = at;
  for (std::size_t n = 0; to < end && n < kAround; ++n) {
    do ++to;
    while (to < end && continuation(text[to]));
  }
  auto part = [&](std::size_t a, std::size_t b) {
    std::string s = text.substr(a, b - a);
    for (char& c : s) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return s;
  };
  return (from > begin ? "…" : "") + part(from, at) + "▶" + part(at, to) + (to < end ? "…" : "");
}

// Nothing but white space (or nothing at all).
bool blank(const std::string& text, std::size_t skip) {
  for (std::size_t k = skip; k < text.size(); ++k) {
    if (text[k] != ' ' && text[k] != '\t' && text[k] != '\n' && text[k] != '\r') return false;
  }
  return true;
}

// nlohmann's texts start with "[json.exception.parse_error.101] parse error at line 1, column 2: "; the
// position is given separately, so both prefixes go.
std::string plain_parse_message(std::string what) {
  if (what.rfind("[json.exception.", 0) == 0) {
    auto close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  if (what.rfind("parse error", 0) == 0) {
    auto colon = what.find(": ");
    if (colon != std::string::npos) what.erase(0, colon + 2);
  }
  return what;
}

// A sequence cut off by the end of the file spans the bytes that are there.
std::string utf8_fault_text(const Utf8Error& fault, std::size_t size) {
  // A length of 0 marks the cut-off case: index 8 in a file of 10 bytes is reported as 2 bytes.
  const std::size_t length = fault.length ? fault.length : size - fault.index;
  return "invalid UTF-8 at byte " + std::to_string(fault.index) + " (" + std::to_string(length) +
         (length == 1 ? " byte)" : " bytes)");
}

}  // namespace

LoadedDocument parse_document(const std::string& text, std::size_t max_nesting) {
  LoadedDocument doc;
  std::size_t skip = 0;
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    doc.byte_order_mark = true;
    skip = 3;
  }
  if (blank(text, skip)) {
    doc.status = LoadedDocument::Status::BadJson;
    doc.message = text.size() == skip ? "is empty: a document holds one JSON value"
                                      : "holds only white space: a document holds one JSON value";
    return doc;
  }
  BoundedDomBuilder builder(doc.value, max_nesting);
  bool ok = false;
  try {
    // The first flag makes anything after the one JSON value an error; the second keeps comments
    // invalid.
    ok = Json::sax_parse(text.begin() + static_cast<long>(skip), text.end(), &builder,
                         Json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    doc.status = LoadedDocument::Status::BadJson;
    doc.message = std::string("invalid JSON: ") + e.what();
    doc.value = nullptr;
    return doc;
  }
  if (ok) {
    doc.status = LoadedDocument::Status::Ok;
    return doc;
  }
  doc.status = LoadedDocument::Status::BadJson;
  // The builder wrote into doc.value as it went, so a failed parse may leave part of a tree there
  // to drop.
  doc.value = nullptr;
  // Tested first, because a stop for depth leaves error_ empty and the position at 0.
  if (builder.too_deep_at) {
    doc.message = "nesting deeper than " + std::to_string(max_nesting) + " levels; not read further";
  } else {
    // The parser started after the byte order mark, so its count is shifted back to the whole
    // text. The excerpt wants a zero-based offset, hence at - 1: for {"a":} it reads {"a":▶}.
    const std::size_t at = builder.error_position_ + skip;
    doc.message = line_and_column(text, at) + ": invalid JSON: " + plain_parse_message(builder.error_) +
                  "; the line reads " + line_excerpt(text, at > 0 ? at - 1 : 0);
  }
  return doc;
}

LoadedDocument load_document(const std::filesystem::path& path) {
  LoadedDocument doc;
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    doc.status = LoadedDocument::Status::Missing;
    doc.message = "missing";
    return doc;
  }
  if (!std::filesystem::is_regular_file(status)) {
    doc.status = LoadedDocument::Status::Unreadable;
    doc.message = "not a regular file";
    return doc;
  }
  auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    doc.status = LoadedDocument::Status::Unreadable;
    doc.message = "cannot read: " + ec.message();
    return doc;
  }
  if (size > pack_format::kMaxDocumentBytes) {
    doc.status = LoadedDocument::Status::TooLarge;
    doc.message = "too large: " + std::to_string(size) + " bytes, above the host's limit of " +
                  std::to_string(pack_format::kMaxDocumentBytes) + " bytes (512 MiB); not read";
    return doc;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  // Also fails when the file could not be opened or has shrunk since its size was taken. An empty
  // file passes and is reported by parse_document.
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
    doc.status = LoadedDocument::Status::Unreadable;
    doc.message = "cannot read";
    return doc;
  }
  if (auto fault = validate_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
    doc.status = LoadedDocument::Status::NotUtf8;
    doc.message = "not UTF-8: " + utf8_fault_text(*fault, text.size()) + "; the host refuses the document";
    return doc;
  }
  return parse_document(text);
}

}  // namespace kelvarin::pack
