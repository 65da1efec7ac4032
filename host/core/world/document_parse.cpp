/*
 * Loads one JSON document and flattens it into a DocumentChunk of rows whose strings are ids into
 * interned pools. read_document fills the scratch buffer and sets the length, which one of the two
 * parse functions then takes together with the same scratch. Parsed views stay valid only until
 * that parser runs again, so the chunk keeps interned strings and never views. A document that
 * cannot be used returns an Error, while a bad part inside it is added to Problems and reading
 * goes on.
 */
#include "core/world/document_parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

#include "core/pack_format.h"
#include "core/world/record_fields.h"

namespace kelvarin::world {

namespace {


// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Closes the descriptor on every return path; -1 means there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Appends each record's children to arrays shared by the whole chunk. A parent stores only where
// its children end; they start where the previous parent's end. Two records with 2 and 3 NPCs get
// npc_end 2 and 5.
class BucketReader {
 public:
  BucketReader(DocumentChunk& chunk, Problems& problems) : chunk_(chunk), problems_(problems) {}

  void record(std::int32_t id, element value) {
    object record;
    if (value.get_object().get(record) != simdjson::SUCCESS) {
      problems_.add("record " + std::to_string(id) + " is not an object");
      return;
    }
    Fields fields(record, "record", kRecordKeys);
    RecordRow row{};
    row.id = id;
    auto name = fields.optional_text(key(kRecordKeys, "n"));
    auto category = fields.optional_text(key(kRecordKeys, "c"));
    // A record without a usable name or category is still stored, with kNoString in that place,
    // and counts as one problem even if both are missing.
    row.name = name ? names_.intern(*name) : kNoString;
    row.category = category ? texts_.intern(*category) : kNoString;
    if (!name || !category) problems_.add("record " + std::to_string(id) + " without a string `n` or `c`");
    each(fields, key(kRecordKeys, "warps"), id, [this](object o) { warp(o); });
    each(fields, key(kRecordKeys, "npcs"), id, [this](object o) { npc(o); });
    each(fields, key(kRecordKeys, "enc"), id, [this](object o) { encounter(o); });
    each(fields, key(kRecordKeys, "gath"), id, [this](object o) { gathering(o); });
    each(fields, key(kRecordKeys, "dung"), id, [this](object o) { dungeon(o); });
    // The ends are taken after all children are appended and before the next record adds its own.
    // A list that added nothing repeats the previous end, which reads as an empty range.
    row.npc_end = size(chunk_.npcs);
    row.enc_end = size(chunk_.enc);
    row.gath_end = size(chunk_.gath);
    row.dung_end = size(chunk_.dung);
    row.gate_end = size(chunk_.gates);
    chunk_.records.push_back(row);
  }

  // Call once, after the last record: the ids in the rows refer to these pools, which reach the
  // chunk only here.
  void finish() {
    chunk_.names = names_.take();
    chunk_.texts = texts_.take();
    chunk_.icons = icons_.take();
  }

 private:
  template <class T>
  static std::uint32_t size(const Vec<T>& v) {
    return static_cast<std::uint32_t>(v.size());
  }

  // An absent list and one of the wrong type are the same problem, and the record keeps its other
  // lists. A bad element costs only itself.
  template <class Fn>
  void each(Fields& record, std::size_t member, std::int32_t id, Fn fn) {
    array list;
    if (!record.get_list(member, list)) {
      problems_.add("record " + std::to_string(id) + " without an array `" + record.name(member) + "`");
      return;
    }
    for (element item : list) {
      object o;
      if (item.get_object().get(o) != simdjson::SUCCESS) {
        problems_.add("record " + std::to_string(id) + ": an element of `" + record.name(member) + "` is not an object");
        continue;
      }
      fn(o);
    }
  }

  // Call after the required members are read, since ok() reflects only the reads made so far.
  // Fields keeps the first failure, so a row lacking several members adds one problem.
  bool check(const Fields& fields) {
    if (fields.ok()) return true;
    problems_.add(fields.missing());
    return false;
  }

  // An icon is optional: an absent, non-string or empty path gives kNoString and no problem.
  std::uint32_t icon(Fields& fields, std::size_t member) {
    auto path = fields.optional_text(member);
    return path && !path->empty() ? icons_.intern(*path) : kNoString;
  }

  void warp(object o) {
    Fields f(o, "warp", kWarpKeys);
    GateRow row{};
    row.x = f.integer(key(kWarpKeys, "x"));
    row.y = f.integer(key(kWarpKeys, "y"));
    std::string_view name = f.text(key(kWarpKeys, "name"));
    row.to = f.integer(key(kWarpKeys, "to"));
    row.tx = f.integer(key(kWarpKeys, "tx"));
    row.ty = f.integer(key(kWarpKeys, "ty"));
    // The members are checked before the flag, so a malformed warp is counted even when `has` is
    // off; a well-formed one with `has` off is dropped silently.
    if (!check(f) || !f.flag(key(kWarpKeys, "has"))) return;
    // Interned only once the row is accepted, so that rejected warps leave no strings in the pool.
    row.name = texts_.intern(name);
    chunk_.gates.push_back(row);
  }

  void npc(object o) {
    Fields f(o, "NPC", kNpcKeys);
    NpcRow row{};
    std::string_view name = f.text(key(kNpcKeys, "n"));
    row.x = f.integer(key(kNpcKeys, "x"));
    row.y = f.integer(key(kNpcKeys, "y"));
    if (!check(f)) return;
    row.name = names_.intern(name);
    row.icon = icon(f, key(kNpcKeys, "a"));
    chunk_.npcs.push_back(row);
  }

  void encounter(object o) {
    Fields f(o, "encounter zone", kZoneKeys);
    EncounterZoneRow zone{};
    zone.x1 = f.integer(key(kZoneKeys, "x1"));
    zone.y1 = f.integer(key(kZoneKeys, "y1"));
    zone.x2 = f.integer(key(kZoneKeys, "x2"));
    zone.y2 = f.integer(key(kZoneKeys, "y2"));
    array monsters = f.list(key(kZoneKeys, "m"));
    // Must return before the monster loop: monsters appended for a rejected zone would fall into
    // the next zone's range.
    if (!check(f)) return;
    // Here `lv1` is read as a flag, not as a number: 5 gives true, 0 or an absent member gives
    // false.
    zone.pet = f.flag(key(kZoneKeys, "lv1"));
    for (element item : monsters) {
      object m;
      if (item.get_object().get(m) != simdjson::SUCCESS) {
        problems_.add("a monster is not an object");
        continue;
      }
      Fields mf(m, "monster", kMonsterKeys);
      MonsterRow row{};
      std::string_view name = mf.text(key(kMonsterKeys, "n"));
      row.lv1 = mf.integer(key(kMonsterKeys, "lv1"));
      row.lv2 = mf.integer(key(kMonsterKeys, "lv2"));
      if (!check(mf)) continue;
      row.name = names_.intern(name);
      row.icon = icon(mf, key(kMonsterKeys, "a"));
      chunk_.monsters.push_back(row);
    }
    // Set after the loop, so skipped monsters are not counted; a zone left with none is still
    // stored, with an empty range.
    zone.monster_end = size(chunk_.monsters);
    chunk_.enc.push_back(zone);
  }

  void gathering(object o) {
    Fields f(o, "gathering zone", kGatherKeys);
    GatherZoneRow zone{};
    std::string_view kind = f.text(key(kGatherKeys, "t"));
    zone.x1 = f.integer(key(kGatherKeys, "x1"));
    zone.y1 = f.integer(key(kGatherKeys, "y1"));
    zone.x2 = f.integer(key(kGatherKeys, "x2"));
    zone.y2 = f.integer(key(kGatherKeys, "y2"));
    array items = f.list(key(kGatherKeys, "it"));
    // As with encounter zones, a rejected zone must leave before it appends any items.
    if (!check(f)) return;
    zone.kind = names_.intern(kind);
    for (element item : items) {
      object it;
      if (item.get_object().get(it) != simdjson::SUCCESS) {
        problems_.add("an item is not an object");
        continue;
      }
      Fields itf(it, "item", kItemKeys);
      std::string_view name = itf.text(key(kItemKeys, "n"));
      if (!check(itf)) continue;
      chunk_.items.push_back({names_.intern(name), icon(itf, key(kItemKeys, "i"))});
    }
    zone.item_end = size(chunk_.items);
    chunk_.gath.push_back(zone);
  }

  void dungeon(object o) {
    Fields f(o, "dungeon", kDungeonKeys);
    DungeonRow row{};
    std::string_view name = f.text(key(kDungeonKeys, "n"));
    std::string_view floors = f.text(key(kDungeonKeys, "fl"));
    row.x = f.integer(key(kDungeonKeys, "x"));
    row.y = f.integer(key(kDungeonKeys, "y"));
    if (!check(f)) return;
    row.name = names_.intern(name);
    row.floors = texts_.intern(floors);
    auto tn = f.optional_text(key(kDungeonKeys, "tn"));
    row.tn = tn ? texts_.intern(*tn) : kNoString;
    if (f.flag(key(kDungeonKeys, "has"))) {
      const std::int32_t to = f.integer(key(kDungeonKeys, "to"));
      // ok() was already true at the check above, so it can only have turned false through `to`.
      // The dungeon is then still stored, with `opens` left 0; `opens` is what tells a real target
      // of 0 from no target.
      if (f.ok()) {
        row.to = to;
        row.opens = 1;
      } else {
        problems_.add("dungeon with `has` but without an integer `to`");
      }
    }
    chunk_.dung.push_back(row);
  }

  DocumentChunk& chunk_;
  Problems& problems_;
  Interner names_, texts_, icons_;
};

// A member name the page can ask for: the decimal text of a map id, as String(id) writes it.
std::optional<std::int32_t> canonical_id(std::string_view key) {
  // The largest id, 2147483647, has 10 digits, so longer names are turned away before any parsing.
  if (key.empty() || key.size() > 11) return {};
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (ec != std::errc{} || end != key.data() + key.size() || value < 0 || value > 0x7FFFFFFF) return {};
  // Writing the number back rejects other spellings of it: "007" parses to 7 and "-0" to 0, but
  // neither matches its own text.
  if (std::to_string(value) != key) return {};
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Sets `length` only on success; the parse functions need that value, as the buffer may be larger
// and hold bytes of an earlier document.
Result<DocumentIdentity> read_document(const LocatedDocument& found, std::string rel, ParseScratch& scratch,
                                       std::size_t& length) {
  const std::filesystem::path& path = found.path;
  if (found.open_error) return Error{"cannot open: " + found.open_error.message()};
  // Opens the path only when no open file was handed in; a descriptor that came with `found` is
  // not closed here.
  Fd opened{found.file ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  const int fd = found.file ? found.file->fd() : opened.fd;
  if (fd < 0) return Error{os_error("cannot open")};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error{os_error("cannot stat")};
  if (!S_ISREG(info.st_mode)) return Error{"not a regular file"};
  const auto size = static_cast<std::size_t>(info.st_size);
  // simdjson may read past the end of the text, hence the padding. The buffer never shrinks, and
  // the extra eighth spares a reallocation when the next file is slightly larger: 800 bytes
  // reserve 900 plus padding.
  if (scratch.bytes.size() < size + simdjson::SIMDJSON_PADDING) {
    scratch.bytes.resize(size + size / 8 + simdjson::SIMDJSON_PADDING);
  }
  std::size_t got = 0;
  while (got < size) {
    // pread: the pack store's descriptor may have been opened non-blocking; a regular file never waits.
    const ssize_t n = ::pread(fd, scratch.bytes.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error("cannot read")};
    if (n == 0) break;  // shrank while read: parse what is there
    got += static_cast<std::size_t>(n);
  }
  length = got;
  DocumentIdentity identity;
  identity.rel = std::move(rel);
  identity.path = path.string();
  // Size and time are those seen by fstat before the read, so `size` can exceed `length` if the
  // file shrank meanwhile.
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return identity;
}

Result<DocumentChunk> parse_index_document(ParseScratch& scratch, std::size_t length, std::uint8_t pack,
                                           Problems& problems) {
  element root;
  // The `false` tells simdjson not to copy the input to add padding, so the buffer must already
  // extend past `length` by SIMDJSON_PADDING, as read_document ensures.
  if (auto error = scratch.parser.parse(scratch.bytes.data(), length, false).get(root)) {
    return Error{std::string("not JSON: ") + simdjson::error_message(error)};
  }
  array index;
  // A root that is not an object fails here too, with the same message.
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
    Fields f(entry, "index entry", kIndexKeys);
    IndexEntryRow row{};
    row.id = f.integer(key(kIndexKeys, "id"));
    if (!f.ok()) {  // no id: nothing to list or to open
      problems.add(f.missing());
      continue;
    }
    std::string_view name = f.text(key(kIndexKeys, "n"));
    std::string_view category = f.text(key(kIndexKeys, "c"));
    // Only `n` or `c` can have failed by now. The entry is kept, and the missing text is interned
    // as an empty string, unlike in bucket records, which use kNoString.
    if (!f.ok()) problems.add(f.missing());
    row.name = names.intern(name);
    row.category = texts.intern(category);
    auto pk = f.optional_text(key(kIndexKeys, "pk"));
    // Only the string "60" matches; a JSON number 60 is not text and gives 0.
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
    // Names that are no id, and ids of other buckets, are passed over without counting as
    // problems.
    if (id && pack_format::bucket_of(*id) == bucket) places.emplace_back(*id, place);
    // Counts every member, including those passed over, so that places match the second walk
    // below.
    ++place;
  }
  // Stability keeps equal ids in document order, so the last of each run is the last in the
  // document. With ids 5, 9, 5 in this bucket, the sorted places are 0, 2, 1 and the kept ones are
  // 2 and 1.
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
    // Records are read in document order, not id order. `keep` is set only where canonical_id gave
    // an id, so the dereference always has a value. If the kept duplicate is malformed, no earlier
    // one replaces it.
    if (keep[place++]) reader.record(*canonical_id(member.key), member.value);
  }
  reader.finish();
  return chunk;
}

}  // namespace kelvarin::world
