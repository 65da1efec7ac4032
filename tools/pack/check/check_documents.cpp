/*
 * Checks the JSON of index and bucket documents field by field, and collects what it could read as
 * facts about the pack. Problems go to the Walker and facts into the PackFacts that the caller
 * passes in. An index document yields entries and tracks; each member of a bucket document goes
 * through check_record, which hands the record's lists to one small checker per kind. A bad field
 * seldom stops the work: the rest is still checked, and values that could not be read stay empty
 * in the facts.
 */
#include "check_documents.h"

#include <charconv>
#include <map>

#include "core/pack_format.h"

namespace kelvarin::pack {

namespace {

std::optional<GamePoint> point(Walker& w, const Json& obj, const std::string& place, const char* kx,
                               const char* ky) {
  // Both coordinates are read before either result is tested, so a bad x does not keep y from
  // being checked.
  auto x = w.integer(obj, place, kx, true);
  auto y = w.integer(obj, place, ky, true);
  if (!x || !y) return std::nullopt;
  return GamePoint{*x, *y};
}

bool is_object_at(Walker& w, const Json& v, const std::string& place) {
  if (v.is_object()) return true;
  w.report(place, "expected an object, found " + type_name(v));
  return false;
}

// A member name of a Bucket document: a map id in decimal, without sign or leading zeros.
std::optional<std::int64_t> decimal_id(const std::string& key) {
  // Sixteen digits always fit in 64 bits, so length alone rules out overflow. "0" passes here,
  // "007" does not.
  if (key.empty() || key.size() > 16 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  // "12a" fails because parsing stops before the end, "-5" because from_chars accepts a minus
  // sign.
  if (ec != std::errc{} || end != key.data() + key.size() || v < 0) return std::nullopt;
  return v;
}

// Leaves out holding "30", "60" or nothing. A wrong value is reported and then cleared, so
// afterwards it looks the same as a missing one.
void check_pack_member(Walker& w, const Json& obj, const std::string& place,
                       std::optional<std::string>& out) {
  out = w.text(obj, place, "pk", false);
  if (out && *out != "30" && *out != "60") {
    w.report(Walker::at(place, "pk"), "is " + show_text(*out) + ", not \"30\" or \"60\"");
    out.reset();
  }
}

void check_warp(Walker& w, const Json& e, const std::string& place, RecordFact& r) {
  LinkFact link;
  link.place = place;
  link.at = point(w, e, place, "x", "y");
  w.text(e, place, "name", true);
  link.to = w.integer(e, place, "to", true);
  link.arrive = point(w, e, place, "tx", "ty");
  link.has = w.flag(e, "has");
  check_pack_member(w, e, place, link.pk);
  // Only points that were read in full are kept; check_record compares them with the map image
  // once it knows the frame.
  if (link.at) r.points.push_back({Walker::at(place, "x"), *link.at});
  // The link is kept even when some of its fields could not be read; those stay empty.
  r.warps.push_back(std::move(link));
}

void check_npc(Walker& w, const Json& e, const std::string& place, RecordFact& r, AssetFiles& files) {
  w.text(e, place, "n", true);
  if (auto p = point(w, e, place, "x", "y")) r.points.push_back({Walker::at(place, "x"), *p});
  w.asset(e, place, "a", false, files);
}

void check_zone_corners(Walker& w, const Json& e, const std::string& place, RecordFact& r) {
  auto a = point(w, e, place, "x1", "y1");
  auto b = point(w, e, place, "x2", "y2");
  // A zone is represented by its centre, so the image test does not look at the corners. Integer
  // division drops the half: 10 and 15 give 12. The corners may come in either order.
  if (a && b) r.points.push_back({Walker::at(place, "x1"), GamePoint{(a->x + b->x) / 2, (a->y + b->y) / 2}});
}

void check_encounter(Walker& w, const Json& e, const std::string& place, RecordFact& r, AssetFiles& files) {
  check_zone_corners(w, e, place, r);
  const Json* monsters = w.array(e, place, "m", true);
  if (!monsters) return;
  for (std::size_t k = 0; k < monsters->size(); ++k) {
    std::string mp = Walker::at(Walker::at(place, "m"), k);
    const Json& m = (*monsters)[k];
    // A broken element is reported and passed over, so the ones after it are still checked.
    if (!is_object_at(w, m, mp)) continue;
    w.text(m, mp, "n", true);
    auto low = w.integer(m, mp, "lv1", true);
    auto high = w.integer(m, mp, "lv2", true);
    // Compared only when both levels were read; equal levels are fine.
    if (low && high && *high < *low) {
      w.report(Walker::at(mp, "lv2"),
               "highest level " + std::to_string(*high) + " is below the lowest, " + std::to_string(*low));
    }
    w.asset(m, mp, "a", false, files);
  }
}

void check_gathering(Walker& w, const Json& e, const std::string& place, RecordFact& r, AssetFiles& files) {
  w.text(e, place, "t", true);
  check_zone_corners(w, e, place, r);
  const Json* items = w.array(e, place, "it", true);
  if (!items) return;
  for (std::size_t k = 0; k < items->size(); ++k) {
    std::string ip = Walker::at(Walker::at(place, "it"), k);
    const Json& it = (*items)[k];
    if (!is_object_at(w, it, ip)) continue;
    w.text(it, ip, "n", true);
    w.asset(it, ip, "i", false, files);
  }
}

void check_dungeon(Walker& w, const Json& e, const std::string& place, RecordFact& r) {
  LinkFact link;
  link.place = place;
  w.text(e, place, "n", true);
  w.text(e, place, "fl", true);
  link.at = point(w, e, place, "x", "y");
  w.text(e, place, "tn", false);
  link.has = w.flag(e, "has");
  link.to = w.integer(e, place, "to", false);
  // The target is optional in general but needed once has is set. Testing for the member rather
  // than for link.to means that a "to" of the wrong type is not called missing here.
  if (link.has && !e.contains("to")) w.report(place, "has is set but \"to\" is missing");
  check_pack_member(w, e, place, link.pk);
  if (link.at) r.points.push_back({Walker::at(place, "x"), *link.at});
  r.dungeons.push_back(std::move(link));
}

void check_inbound(Walker& w, const Json& e, const std::string& place, RecordFact& r) {
  auto name = w.text(e, place, "name", true);
  auto from = w.integer(e, place, "from", true);
  auto at = point(w, e, place, "fx", "fy");
  // Kept only when name, source and position were all read. The position is not added to r.points,
  // so it is never compared with this map's image.
  if (name && from && at) r.inbound.push_back({place, *from, *at, *name});
}

template <typename Fn>
void each_object(Walker& w, const Json* list, const std::string& place, Fn fn) {
  if (!list) return;
  for (std::size_t k = 0; k < list->size(); ++k) {
    std::string ep = Walker::at(place, k);
    if (is_object_at(w, (*list)[k], ep)) fn((*list)[k], ep);
  }
}

// Settles first which map the record stands for, then reads its plain fields and its lists, and
// compares points with the image last, because the list checkers are what fill r.points.
void check_record(const std::string& key, const Json& rec, int slot, int bucket, Walker& w, AssetFiles& files,
                  PackFacts& facts) {
  const std::string place = show_text(key);
  if (!is_object_at(w, rec, place)) return;
  auto key_id = decimal_id(key);
  if (!key_id) {
    w.report(place, "member name is not a map id in decimal; the page never looks it up");
  }
  auto id = w.integer(rec, place, "id", true);
  if (id && *id <= 0) w.report(Walker::at(place, "id"), "map ids are positive; found " + std::to_string(*id));
  if (id && key_id && *id != *key_id) {
    w.report(Walker::at(place, "id"),
             "is " + std::to_string(*id) + ", but the record is filed under " + place);
  }
  // The page finds a record by its member name; without a usable one, the id stands in.
  bool filed = key_id.has_value() || id.has_value();
  // The member name wins over the id: key "12" with id 13 is reported above and treated as map 12.
  // With neither usable this is 0, but filed is false, so the 0 is neither tested nor stored.
  std::int64_t effective = key_id ? *key_id : id.value_or(0);
  if (filed && pack_format::bucket_of(effective) != bucket) {  // docs/pack-format.md#bucket-documents
    w.report(place, "map " + std::to_string(effective) + " belongs in b_" +
                        std::to_string(pack_format::bucket_of(effective)) + ".enc, not b_" +
                        std::to_string(bucket) + ".enc; the page never finds it here");
    // Keeps the misplaced record out of the facts while its fields are still checked below.
    filed = false;
  }

  RecordFact r;
  r.slot = slot;
  r.file = w.file();
  r.key = key;
  r.id = effective;
  if (auto n = w.text(rec, place, "n", true)) r.name = *n;
  w.text(rec, place, "c", true);
  if (auto img = w.asset(rec, place, "img", true, files)) {
    r.image_ok = true;
    r.image = *img;
  } else if (rec.contains("img") && rec["img"].is_string()) {
    // The text is kept even though the asset check failed; image_ok stays unset to tell the two
    // cases apart.
    r.image = rec["img"].get<std::string>();
  }
  w.text(rec, place, "imgMime", false);
  auto mx = w.number(rec, place, "mx", true), my = w.number(rec, place, "my", true);
  auto cw = w.number(rec, place, "cw", true), ch = w.number(rec, place, "ch", true);
  if (cw && *cw <= 0) w.report(Walker::at(place, "cw"), "must be greater than 0");
  if (ch && *ch <= 0) w.report(Walker::at(place, "ch"), "must be greater than 0");
  // The frame exists only when all four numbers were read and both cw and ch are above 0; without
  // it the point test at the end is skipped.
  if (mx && my && cw && ch && *cw > 0 && *ch > 0) r.frame = Frame{*mx, *my, *cw, *ch};
  r.bgm = w.text(rec, place, "bgm", false);
  w.text(rec, place, "bgmn", false);

  // The calls below pick lists by position, so kListKeys must keep the order npcs, warps, enc,
  // gath, dung.
  const Json* lists[5];
  for (std::size_t k = 0; k < 5; ++k) {
    lists[k] = w.array(rec, place, kListKeys[k], true);
    // Tells an empty list from one that could not be read, since both have size 0.
    r.list_ok[k] = lists[k] != nullptr;
    r.sizes[k] = lists[k] ? lists[k]->size() : 0;
  }
  each_object(w, lists[0], Walker::at(place, "npcs"),
              [&](const Json& e, const std::string& p) { check_npc(w, e, p, r, files); });
  each_object(w, lists[1], Walker::at(place, "warps"),
              [&](const Json& e, const std::string& p) { check_warp(w, e, p, r); });
  each_object(w, lists[2], Walker::at(place, "enc"),
              [&](const Json& e, const std::string& p) { check_encounter(w, e, p, r, files); });
  each_object(w, lists[3], Walker::at(place, "gath"),
              [&](const Json& e, const std::string& p) { check_gathering(w, e, p, r, files); });
  each_object(w, lists[4], Walker::at(place, "dung"),
              [&](const Json& e, const std::string& p) { check_dungeon(w, e, p, r); });
  // Optional, and read apart from the five lists, so it has no place in list_ok or sizes.
  each_object(w, w.array(rec, place, "inw", false), Walker::at(place, "inw"),
              [&](const Json& e, const std::string& p) { check_inbound(w, e, p, r); });

  if (r.frame) {
    for (const auto& [where, p] : r.points) {
      if (!r.frame->contains(p)) {
        w.report(where,
                 "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") lies outside the map image");
      }
    }
  }
  // Stored under the map id alone, so a later record for the same id replaces an earlier one in
  // these facts. The move comes last because r is still used above.
  if (filed) facts.records[effective] = std::move(r);
}

}  // namespace

void check_index_document(const Json& doc, int slot, Walker& w, PackFacts& facts) {
  if (!doc.is_object()) {
    w.report("", "expected a JSON object, found " + type_name(doc));
    return;
  }
  const Json* index = w.array(doc, "", "index", true);
  // Set for an empty array too, so a pack that lists no maps differs from one whose index could
  // not be read.
  if (index) facts.index_read = true;
  // Starts empty for each document, so the same id in two index documents is not a duplicate here.
  std::map<std::int64_t, std::string> seen;
  each_object(w, index, "index", [&](const Json& e, const std::string& place) {
    auto id = w.integer(e, place, "id", true);
    w.text(e, place, "n", true);
    w.text(e, place, "c", true);
    if (const Json* tags = w.array(e, place, "tags", false)) {
      for (std::size_t k = 0; k < tags->size(); ++k) {
        if (!(*tags)[k].is_string()) {
          w.report(Walker::at(Walker::at(place, "tags"), k),
                   "expected a string, found " + type_name((*tags)[k]));
        }
      }
    }
    EntryFact entry;
    entry.slot = slot;
    entry.place = place;
    std::optional<std::string> pk;
    if (e.contains("pk")) {
      check_pack_member(w, e, place, pk);
      // A pk that is present but wrong leaves the target unknown, while an absent one simply means
      // slot 0.
      if (!pk) entry.target_known = false;
    }
    entry.target_slot = pk && *pk == "60" ? 1 : 0;
    // The counts come before the tests on the id, so an entry with a bad id still has them
    // checked.
    for (std::size_t k = 0; k < 5; ++k) {
      entry.counts[k] = w.integer(e, place, kCountKeys[k], false);
      if (entry.counts[k] && *entry.counts[k] < 0) {
        w.report(Walker::at(place, kCountKeys[k]), "is negative");
      }
    }
    if (!id) return;
    if (*id <= 0) {
      w.report(Walker::at(place, "id"), "map ids are positive; found " + std::to_string(*id));
      return;
    }
    // The first entry wins: emplace leaves its place in the map, which the message names, and the
    // repeat is left out of the facts.
    auto [it, fresh] = seen.emplace(*id, place);
    if (!fresh) {
      w.report(Walker::at(place, "id"),
               "map " + std::to_string(*id) + " is listed twice (also " + it->second + ")");
      return;
    }
    entry.id = *id;
    facts.entries.push_back(std::move(entry));
  });
  each_object(w, w.array(doc, "", "bgmList", false), "bgmList", [&](const Json& e, const std::string& place) {
    auto file = w.text(e, place, "file", true);
    w.text(e, place, "name", true);
    // A track needs only its file to be kept; a bad name does not drop it.
    if (file) facts.tracks.push_back({Walker::at(place, "file"), *file});
  });
}

void check_bucket_document(const Json& doc, int slot, int bucket, Walker& w, AssetFiles& files,
                           PackFacts& facts) {
  if (!doc.is_object()) {
    w.report("", "expected a JSON object, found " + type_name(doc));
    return;
  }
  // Each member's name goes along with its value because check_record takes the map id from it. An
  // object without members passes with nothing reported.
  for (auto it = doc.begin(); it != doc.end(); ++it)
    check_record(it.key(), it.value(), slot, bucket, w, files, facts);
}

}  // namespace kelvarin::pack
