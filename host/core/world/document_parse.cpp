/*
 * Reads a pack document into a reusable buffer, parses it with simdjson and flattens it into a
 * DocumentChunk of rows with interned strings. read_document fills the scratch buffer and reports
 * its length, which then goes with the same scratch to the index or the bucket parser. A document
 * that cannot be used at all comes back as an Error, while a malformed part is noted in Problems
 * and the rest is still read. The parsed elements live in the scratch's parser and last only until
 * its next parse, so the strings that are kept are interned before returning.
 */
#include "document_parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace kelvarin::world {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Closes the descriptor on every way out of the scope that holds it. It must not be copied, or the
// same descriptor would be closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A JSON number that is a whole number in 32 bits (12.0 counts: the page sees the number 12).
std::optional<std::int32_t> int32_of(element value) {
  std::int64_t i;
  if (value.get_int64().get(i) == simdjson::SUCCESS) {
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return {};
    return static_cast<std::int32_t>(i);
  }
  double d;
  // The type test keeps out integers beyond 64 signed bits, which get_double() would convert. The
  // range is tested before the cast because converting a double that does not fit is undefined:
  // 12.5 fails the floor test, 3e9 the range.
  if (value.type() == simdjson::dom::element_type::DOUBLE && value.get_double().get(d) == simdjson::SUCCESS &&
      std::floor(d) == d && d >= std::numeric_limits<std::int32_t>::min() &&
      d <= std::numeric_limits<std::int32_t>::max()) {
    return static_cast<std::int32_t>(d);
  }
  return {};
}

// The page's flag: true, a non-zero number or a non-empty string.
bool flag_of(simdjson::simdjson_result<element> member) {
  element value;
  // A missing member counts as unset; so do null, arrays and objects, through the default case
  // below.
  if (member.get(value) != simdjson::SUCCESS) return false;
  switch (value.type()) {
    case simdjson::dom::element_type::BOOL: return bool(value.get_bool().value_unsafe());
    case simdjson::dom::element_type::INT64: return value.get_int64().value_unsafe() != 0;
    case simdjson::dom::element_type::UINT64: return value.get_uint64().value_unsafe() != 0;
    case simdjson::dom::element_type::DOUBLE: return value.get_double().value_unsafe() != 0;
    case simdjson::dom::element_type::STRING: return !value.get_string().value_unsafe().empty();
    default: return false;
  }
}

// Reads required and optional members of one record; the first missing one becomes the problem text.
class Fields {
 public:
  // Only the pointer `what` is kept, so it must outlive this object; the callers pass string
  // literals.
  Fields(object record, const char* what) : record_(record), what_(what) {}
  bool ok() const { return missing_.empty(); }
  const std::string& missing() const { return missing_; }

  // A failure returns 0 and is remembered, so callers can read all the members in a row and test
  // once before using any value.
  std::int32_t integer(const char* key) {
    element value;
    if (record_[key].get(value) == simdjson::SUCCESS) {
      if (auto i = int32_of(value)) return *i;
    }
    fail(key, "an integer");
    return 0;
  }
  std::string_view text(const char* key) {
    std::string_view s;
    if (record_[key].get_string().get(s) != simdjson::SUCCESS) fail(key, "a string");
    return s;
  }
  // A member of the wrong type looks the same as a missing one, and neither is recorded as a
  // failure.
  std::optional<std::string_view> optional_text(const char* key) {
    std::string_view s;
    if (record_[key].get_string().get(s) != simdjson::SUCCESS) return {};
    return s;
  }
  array list(const char* key) {
    array a;
    if (record_[key].get_array().get(a) != simdjson::SUCCESS) fail(key, "an array");
    return a;
  }
  bool flag(const char* key) { return flag_of(record_[key]); }

 private:
  void fail(const char* key, const char* type) {
    // Later failures are dropped, so a record gives one line at most, such as "warp without an
    // integer `to`".
    if (missing_.empty()) missing_ = std::string(what_) + " without " + type + " `" + key + "`";
  }
  object record_;
  const char* what_;
  std::string missing_;
};

// Appends the rows of one map after another to the chunk. The string ids in those rows refer to
// the interners held here, so finish() must run once after the last record() to move the pools
// into the chunk.
class BucketReader {
 public:
  BucketReader(DocumentChunk& chunk, Problems& problems) : chunk_(chunk), problems_(problems) {}

  void record(std::int32_t id, element value) {
    object record;
    if (value.get_object().get(record) != simdjson::SUCCESS) {
      problems_.add("record " + std::to_string(id) + " is not an object");
      return;
    }
    Fields fields(record, "record");
    RecordRow row{};
    row.id = id;
    auto name = fields.optional_text("n");
    auto category = fields.optional_text("c");
    // A record without a name or category is reported but kept, with kNoString in the gap, and its
    // lists are still read.
    row.name = name ? names_.intern(*name) : kNoString;
    row.category = category ? texts_.intern(*category) : kNoString;
    if (!name || !category) problems_.add("record " + std::to_string(id) + " without a string `n` or `c`");
    each(record, "warps", id, [this](object o) { warp(o); });
    each(record, "npcs", id, [this](object o) { npc(o); });
    each(record, "enc", id, [this](object o) { encounter(o); });
    each(record, "gath", id, [this](object o) { gathering(o); });
    each(record, "dung", id, [this](object o) { dungeon(o); });
    // The ends are taken after all the lists are read. If the first record has 3 NPCs and the
    // second 2, their npc_end values are 3 and 5. A missing list adds no rows, so its end repeats
    // the previous one and the range is empty.
    row.npc_end = size(chunk_.npcs);
    row.enc_end = size(chunk_.enc);
    row.gath_end = size(chunk_.gath);
    row.dung_end = size(chunk_.dung);
    row.gate_end = size(chunk_.gates);
    chunk_.records.push_back(row);
  }

  void finish() {
    chunk_.names = names_.take();
    chunk_.texts = texts_.take();
  }

 private:
  template <class T>
  static std::uint32_t size(const std::vector<T>& v) {
    return static_cast<std::uint32_t>(v.size());
  }

  // Calls fn for each object in the list. A missing list or an element that is not an object is
  // reported, and the remaining elements are still visited.
  template <class Fn>
  void each(object record, const char* key, std::int32_t id, Fn fn) {
    array list;
    if (record[key].get_array().get(list) != simdjson::SUCCESS) {
      problems_.add("record " + std::to_string(id) + " without an array `" + key + "`");
      return;
    }
    for (element item : list) {
      object o;
      if (item.get_object().get(o) != simdjson::SUCCESS) {
        problems_.add("record " + std::to_string(id) + ": an element of `" + key + "` is not an object");
        continue;
      }
      fn(o);
    }
  }

  bool check(const Fields& fields) {
    if (fields.ok()) return true;
    problems_.add(fields.missing());
    return false;
  }

  std::uint32_t icon(Fields& fields, const char* key) {
    auto path = fields.optional_text(key);
    // An empty path counts as no icon, just like a missing one.
    return path && !path->empty() ? texts_.intern(*path) : kNoString;
  }

  void warp(object o) {
    Fields f(o, "warp");
    GateRow row{};
    row.x = f.integer("x");
    row.y = f.integer("y");
    std::string_view name = f.text("name");
    row.to = f.integer("to");
    row.tx = f.integer("tx");
    row.ty = f.integer("ty");
    // The members are checked before the flag, so a malformed warp is reported even when `has` is
    // unset; a well-formed one without it is dropped silently. Interning comes afterwards, so
    // dropped warps leave no strings in the pool.
    if (!check(f) || !f.flag("has")) return;
    row.name = texts_.intern(name);
    chunk_.gates.push_back(row);
  }

  void npc(object o) {
    Fields f(o, "NPC");
    NpcRow row{};
    std::string_view name = f.text("n");
    row.x = f.integer("x");
    row.y = f.integer("y");
    if (!check(f)) return;
    row.name = names_.intern(name);
    row.icon = icon(f, "a");
    chunk_.npcs.push_back(row);
  }

  void encounter(object o) {
    Fields f(o, "encounter zone");
    EncounterZoneRow zone{};
    zone.x1 = f.integer("x1");
    zone.y1 = f.integer("y1");
    zone.x2 = f.integer("x2");
    zone.y2 = f.integer("y2");
    array monsters = f.list("m");
    // Returning here, before any monster is added, keeps the ranges right: monsters start at the
    // previous zone's end, so rows left by a dropped zone would fall to the next one. It also
    // avoids walking the default array that list() returns on failure.
    if (!check(f)) return;
    // Read from the zone itself, not from its monsters, whose `lv1` is a required integer.
    zone.pet = f.flag("lv1");
    for (element item : monsters) {
      object m;
      if (item.get_object().get(m) != simdjson::SUCCESS) {
        problems_.add("a monster is not an object");
        continue;
      }
      Fields mf(m, "monster");
      MonsterRow row{};
      std::string_view name = mf.text("n");
      row.lv1 = mf.integer("lv1");
      row.lv2 = mf.integer("lv2");
      // A malformed monster is left out alone; its zone stays, even if no monster remains.
      if (!check(mf)) continue;
      row.name = names_.intern(name);
      row.icon = icon(mf, "a");
      chunk_.monsters.push_back(row);
    }
    zone.monster_end = size(chunk_.monsters);
    chunk_.enc.push_back(zone);
  }

  void gathering(object o) {
    Fields f(o, "gathering zone");
    GatherZoneRow zone{};
    std::string_view kind = f.text("t");
    zone.x1 = f.integer("x1");
    zone.y1 = f.integer("y1");
    zone.x2 = f.integer("x2");
    zone.y2 = f.integer("y2");
    array items = f.list("it");
    // As with encounters, a bad zone must leave before its items are added, since the next zone's
    // range starts at the last recorded end.
    if (!check(f)) return;
    zone.kind = names_.intern(kind);
    for (element item : items) {
      object it;
      if (item.get_object().get(it) != simdjson::SUCCESS) {
        problems_.add("an item is not an object");
        continue;
      }
      Fields itf(it, "item");
      std::string_view name = itf.text("n");
      if (!check(itf)) continue;
      chunk_.items.push_back({names_.intern(name), icon(itf, "i")});
    }
    zone.item_end = size(chunk_.items);
    chunk_.gath.push_back(zone);
  }

  void dungeon(object o) {
    Fields f(o, "dungeon");
    DungeonRow row{};
    std::string_view name = f.text("n");
    std::string_view floors = f.text("fl");
    row.x = f.integer("x");
    row.y = f.integer("y");
    if (!check(f)) return;
    row.name = names_.intern(name);
    row.floors = texts_.intern(floors);
    auto tn = f.optional_text("tn");
    row.tn = tn ? texts_.intern(*tn) : kNoString;
    // A dungeon is listed whether or not it can be opened. With `has` set but no usable `to`, the
    // problem is noted and `opens` stays 0, so `to` means something only when `opens` is 1.
    if (f.flag("has")) {
      element to;
      std::optional<std::int32_t> id;
      if (o["to"].get(to) == simdjson::SUCCESS) id = int32_of(to);
      if (id) {
        row.to = *id;
        row.opens = 1;
      } else {
        problems_.add("dungeon with `has` but without an integer `to`");
      }
    }
    chunk_.dung.push_back(row);
  }

  DocumentChunk& chunk_;
  Problems& problems_;
  Interner names_, texts_;
};

// A member name the page can ask for: the decimal text of a map id, as String(id) writes it.
std::optional<std::int32_t> canonical_id(std::string_view key) {
  // Eleven characters leave room for the ten digits of 2147483647 and a sign.
  if (key.empty() || key.size() > 11) return {};
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (ec != std::errc{} || end != key.data() + key.size() || value < 0 || value > 0x7FFFFFFF) return {};
  // Writing the number back rejects other spellings of an id: "007" parses to 7, which prints as
  // "7" and does not match.
  if (std::to_string(value) != key) return {};
  return static_cast<std::int32_t>(value);
}

}  // namespace

Result<DocumentIdentity> read_document(const std::filesystem::path& path, std::string rel,
                                       ParseScratch& scratch, std::size_t& length) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return Error{os_error("cannot open")};
  struct stat info {};
  // Taken from the open descriptor rather than the path, so size and time describe the very file
  // the bytes come from, even if the path is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0) return Error{os_error("cannot stat")};
  if (!S_ISREG(info.st_mode)) return Error{"not a regular file"};
  const auto size = static_cast<std::size_t>(info.st_size);
  // simdjson may read past the end of the text, so the padding must be there on top of the size.
  // The buffer only grows, with an eighth to spare (800 bytes ask for 900 plus padding), so
  // slightly larger documents need no new allocation.
  if (scratch.bytes.size() < size + simdjson::SIMDJSON_PADDING) {
    scratch.bytes.resize(size + size / 8 + simdjson::SIMDJSON_PADDING);
  }
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(file.fd, scratch.bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error("cannot read")};
    if (n == 0) break;  // shrank while read: parse what is there
    got += static_cast<std::size_t>(n);
  }
  // May be less than identity.size, which keeps what fstat reported; the parser must be given this
  // length.
  length = got;
  DocumentIdentity identity;
  identity.rel = std::move(rel);
  identity.path = path.string();
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return identity;
}

Result<DocumentChunk> parse_index_document(ParseScratch& scratch, std::size_t length, std::uint8_t pack,
                                           Problems& problems) {
  element root;
  // The false tells simdjson not to copy the text, which relies on the padding read_document left
  // behind it.
  if (auto error = scratch.parser.parse(scratch.bytes.data(), length, false).get(root)) {
    return Error{std::string("not JSON: ") + simdjson::error_message(error)};
  }
  array index;
  // A root that is not an object fails here too, since looking up a member in it gives an error.
  if (root["index"].get_array().get(index) != simdjson::SUCCESS) return Error{"no `index` array"};
  DocumentChunk chunk;
  chunk.type = DocumentChunk::Type::Index;
  chunk.pack = pack;
  Interner names, texts;
  for (element item : index) {
    object entry;
    if (item.get_object().get(entry) != simdjson::SUCCESS) {
      problems.add("an index entry is not an object");
      continue;
    }
    Fields f(entry, "index entry");
    IndexEntryRow row{};
    row.id = f.integer("id");
    if (!f.ok()) {  // no id: nothing to list or to open
      problems.add(f.missing());
      continue;
    }
    std::string_view name = f.text("n");
    std::string_view category = f.text("c");
    // Only the name or category can be missing at this point. The entry is kept, with an empty
    // string for what is missing.
    if (!f.ok()) problems.add(f.missing());
    row.name = names.intern(name);
    row.category = texts.intern(category);
    auto pk = f.optional_text("pk");
    // A missing `pk`, or one other than "60", selects pack "30".
    row.record_pack = pk && *pk == "60" ? 1 : 0;
    chunk.index.push_back(row);
  }
  chunk.names = names.take();
  chunk.texts = texts.take();
  return chunk;
}

Result<DocumentChunk> parse_bucket_document(ParseScratch& scratch, std::size_t length, std::uint8_t pack,
                                            std::int32_t bucket, Problems& problems) {
  element root;
  if (auto error = scratch.parser.parse(scratch.bytes.data(), length, false).get(root)) {
    return Error{std::string("not JSON: ") + simdjson::error_message(error)};
  }
  object members;
  if (root.get_object().get(members) != simdjson::SUCCESS) return Error{"not a JSON object"};
  // JSON.parse keeps the last of repeated member names: find each id's last place first.
  std::vector<std::pair<std::int32_t, std::uint32_t>> places;
  std::uint32_t place = 0;
  for (auto member : members) {
    auto id = canonical_id(member.key);
    // A bucket covers 200 ids, so bucket 3 takes 600 to 799. Other members are passed over without
    // a problem, but still counted in `place`.
    if (id && *id / 200 == bucket) places.emplace_back(*id, place);
    ++place;
  }
  // The sort must be stable: equal ids then stay in document order, and the last of a run is the
  // last in the document. If id 601 stands at places 0 and 4, only keep[4] is set.
  std::stable_sort(places.begin(), places.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<bool> keep(place, false);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i + 1 == places.size() || places[i + 1].first != places[i].first) keep[places[i].second] = true;
  }
  DocumentChunk chunk;
  chunk.type = DocumentChunk::Type::Bucket;
  chunk.pack = pack;
  chunk.bucket = bucket;
  BucketReader reader(chunk, problems);
  place = 0;
  for (auto member : members) {
    // `place` has to advance for every member, as in the first pass, or the marks would shift. A
    // marked place had a valid id there, so the result can be dereferenced unchecked. Records come
    // out in document order, not sorted by id.
    if (keep[place++]) reader.record(*canonical_id(member.key), member.value);
  }
  reader.finish();
  return chunk;
}

}  // namespace kelvarin::world
