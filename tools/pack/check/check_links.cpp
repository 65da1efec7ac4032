/*
 * Cross-checks the facts gathered from the documents of both packs and reports where they
 * disagree. Lookup is built once from those facts and answers which entry, pack and record an id
 * leads to. The check functions ask it about each entry, record, link and inbound item, and write
 * disagreements to the sink. Where an answer hangs on a document that was not readable, they add
 * to Unchecked instead, which turns the tallies into one problem per cause. That report has to run
 * last, and the facts must be complete and unchanged from the moment Lookup is built, because it
 * keeps pointers into them.
 */
#include "check_links.h"

#include <map>
#include <unordered_map>

#include "core/pack_format.h"
#include "pack_paths.h"

namespace kelvarin::pack {

namespace {

using pack_format::bucket_of;
using pack_format::index_document;
// Names the document an id's record belongs in, whether or not that document exists.
std::string bucket_file(int slot, std::int64_t id) {
  return pack_format::bucket_document(slot, bucket_of(id));
}
std::string map_word(std::int64_t id) { return "map " + std::to_string(id); }
std::string point_text(GamePoint p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// How the page finds records: docs/pack-format.md#which-pack-holds-a-map.
class Lookup {
 public:
  // Stores pointers to the entries inside packs, so packs must outlive the Lookup and its entry
  // lists must not grow or move.
  explicit Lookup(const PackFacts (&packs)[2]) : packs_(packs) {
    for (int s = 0; s < 2; ++s) {
      // emplace leaves an existing key alone, so of several entries with one id in the same index
      // the first is the one that counts.
      for (const EntryFact& e : packs[s].entries) entries_[s].emplace(e.id, &e);
      // A pack that is absent altogether does not count as an unread index; only a present pack
      // whose index failed does. With two unread indexes the lower slot is named.
      if (packs[s].present && !packs[s].index_read && unread_index_.empty())
        unread_index_ = index_document(s);
    }
  }

  // The index document that could not be read, if any: without it, no map's first entry is known.
  const std::string& unread_index() const { return unread_index_; }

  // Slot 0 is searched before slot 1, so an id listed in both indexes resolves to the entry of
  // slot 0. Returns null when neither lists it.
  const EntryFact* first_entry(std::int64_t id) const {
    for (int s = 0; s < 2; ++s) {
      auto it = entries_[s].find(id);
      if (it != entries_[s].end()) return it->second;
    }
    return nullptr;
  }

  // The pack follows the entry's target, which may differ from the pack whose index holds the
  // entry. An id in neither index falls to the slot pack_format gives unlisted maps.
  int pack_for(std::int64_t id) const {
    if (const EntryFact* e = first_entry(id)) return e->target_slot;
    return pack_format::unlisted_pack_slot(id);
  }

  // The record the page would open. `known` is false when nothing can be said about it: its entry's pk is
  // broken (reported with the entry), or `unread` names the document that could not be read.
  const RecordFact* record(std::int64_t id, bool& known, std::string& unread) const {
    // There are three outcomes: a record; null with known true, meaning the map surely has no
    // record; and null with known false, meaning no verdict is possible. Callers must test known
    // before they treat null as a missing record.
    unread.clear();
    const EntryFact* e = first_entry(id);
    // One unread index makes every lookup unknown, even for an id the other index lists.
    known = !(e && !e->target_known) && unread_index_.empty();
    if (!known) {
      // Empty when only the entry's pk is broken. Unchecked::skip ignores an empty name, so that
      // case adds no follow-on problem.
      unread = unread_index_;
      return nullptr;
    }
    int slot = pack_for(id);
    const PackFacts& p = packs_[slot];
    auto bucket = p.buckets.find(static_cast<int>(bucket_of(id)));
    // A bucket number absent from the map means no such document was found, which is a definite
    // answer: the code goes on and finds no record. Only a bucket marked false, or a missing pack,
    // leaves the answer open.
    if (!p.present || (bucket != p.buckets.end() && !bucket->second)) {
      known = false;
      unread = p.present ? bucket_file(slot, id) : std::string("pack") + pack_format::pack_id(slot) + "/";
      return nullptr;
    }
    auto it = p.records.find(id);
    return it == p.records.end() ? nullptr : &it->second;
  }

  // Gives at most one entry per pack, slot 0 first, so front() is the same entry first_entry()
  // returns.
  std::vector<const EntryFact*> entries_for(std::int64_t id) const {
    std::vector<const EntryFact*> out;
    for (int s = 0; s < 2; ++s) {
      auto it = entries_[s].find(id);
      if (it != entries_[s].end()) out.push_back(it->second);
    }
    return out;
  }

 private:
  const PackFacts (&packs_)[2];
  std::unordered_map<std::int64_t, const EntryFact*> entries_[2];
  std::string unread_index_;
};

// What a broken document or picture kept from being checked, reported once with its cause instead of as
// follow-on problems that bury it.
struct Unchecked {
  std::map<std::string, std::size_t> by_document;  // unreadable document -> checks not made
  struct Link {
    std::string file, place;
  };
  std::map<std::int64_t, std::vector<Link>> to_unusable_map;  // map id -> gates and entrances leading there

  // Counts one check not made. A check that needs several lookups may count more than once, since
  // the tally is of checks and not of maps.
  void skip(const std::string& document) {
    if (!document.empty()) ++by_document[document];
  }

  void report(const Lookup& lookup, ProblemSink& sink) const {
    for (const auto& [document, n] : by_document) {
      // record() names a missing pack with a trailing slash, as in "pack60/", and a document
      // without one. That slash alone selects the wording here.
      const bool pack = document.ends_with("/");
      const char* what =
          pack ? "the records of the maps it would hold"
          : document.ends_with("index.enc")
              ? "which records have index entries, where gates and dungeons lead, inbound entries, "
                "map music"
              : "the index entries, gates, dungeons and inbound entries that lead to its maps";
      sink.add(document, "",
               std::string(pack ? "is missing" : "could not be used") + ", so " + std::to_string(n) +
                   (n == 1 ? " check that needs it was" : " checks that need it were") + " not made (" +
                   what + "); they are made once it is fixed");
    }
    // Each unusable map gives one problem, filed under the map's own document rather than under
    // every gate that leads there.
    for (const auto& [id, links] : to_unusable_map) {
      bool known = true;
      std::string unread;
      const RecordFact* dest = lookup.record(id, known, unread);
      if (!dest) continue;
      std::string names;
      for (std::size_t k = 0; k < links.size() && k < 3; ++k) {
        // At most three links are named, so five give three names and "and 2 more". The file is
        // left out for a link in the same document as the map.
        names += (k ? ", " : "") + (links[k].file == dest->file ? "" : links[k].file + " ") + links[k].place;
      }
      if (links.size() > 3) names += " and " + std::to_string(links.size() - 3) + " more";
      sink.add(dest->file, show_text(dest->key) + ".img",
               "so " + std::to_string(links.size()) +
                   (links.size() == 1 ? " gate or dungeon" : " gates and dungeons") + " lead" +
                   (links.size() == 1 ? "s" : "") + " to " + map_word(id) +
                   ", which cannot be shown: " + names);
    }
  }
};

// Follows each entry to its target pack, bucket and record, stopping at the first step that fails,
// so one cause gives one problem per entry.
void check_entries(const PackFacts (&packs)[2], ProblemSink& sink, Unchecked& unchecked) {
  for (int s = 0; s < 2; ++s) {
    for (const EntryFact& e : packs[s].entries) {
      if (!e.target_known) continue;
      const PackFacts& target = packs[e.target_slot];
      if (!target.present) {
        sink.add(index_document(s), e.place,
                 map_word(e.id) + " is read from pack" + pack_format::pack_id(e.target_slot) +
                     ", which is missing");
        continue;
      }
      int bucket = static_cast<int>(bucket_of(e.id));
      auto doc = target.buckets.find(bucket);
      // The document exists but was not usable, so the absence of a record proves nothing; the
      // check is tallied instead.
      if (doc != target.buckets.end() && !doc->second) {
        unchecked.skip(bucket_file(e.target_slot, e.id));
        continue;
      }
      auto rec = target.records.find(e.id);
      if (rec == target.records.end()) {
        sink.add(index_document(s), e.place,
                 map_word(e.id) + " has no record in " + bucket_file(e.target_slot, e.id) +
                     (doc == target.buckets.end() ? " (the document does not exist)" : ""));
        continue;
      }
      for (std::size_t k = 0; k < 5; ++k) {
        // A list that was itself faulty has no dependable size to compare a count with.
        if (!rec->second.list_ok[k]) continue;
        auto want = static_cast<std::int64_t>(rec->second.sizes[k]);
        std::string detail =
            map_word(e.id) + " has " + std::to_string(want) + " " + kListWords[k] + " records";
        // An absent count is accepted for an empty list and reported only when records exist. A
        // count that is present must match exactly: 3 against 2 records is a problem, and so is 1
        // against none.
        if (!e.counts[k]) {
          if (want > 0)
            sink.add(index_document(s), e.place,
                     std::string("has no \"") + kCountKeys[k] + "\" but " + detail);
        } else if (*e.counts[k] != want) {
          sink.add(index_document(s), e.place + "." + kCountKeys[k],
                   "is " + std::to_string(*e.counts[k]) + " but " + detail);
        }
      }
    }
  }
}

// Works the other way round from check_entries: it starts at the records and looks for an entry
// that leads to each.
void check_record_backing(const PackFacts (&packs)[2], const Lookup& lookup, ProblemSink& sink,
                          Unchecked& unchecked) {
  for (int s = 0; s < 2; ++s) {
    for (const auto& [id, r] : packs[s].records) {
      if (!lookup.unread_index().empty()) {
        unchecked.skip(lookup.unread_index());
        continue;
      }
      auto entries = lookup.entries_for(id);
      bool backed = false;
      // An entry from either index will do, as long as its target is the pack that holds this
      // record.
      for (const EntryFact* e : entries) backed = backed || (e->target_known && e->target_slot == s);
      if (backed) continue;
      std::string place = show_text(r.key);
      if (entries.empty()) {
        sink.add(r.file, place, map_word(id) + " has no index entry, so the map list never shows it");
      } else {
        const EntryFact* e = entries.front();
        sink.add(r.file, place,
                 "the index entry of " + map_word(id) + " (" + index_document(e->slot) + " " + e->place +
                     ") sends the page to pack" + pack_format::pack_id(e->target_slot) +
                     "; this record is never read");
      }
    }
  }
}

void check_destination(const RecordFact& r, const LinkFact& link, const Lookup& lookup, ProblemSink& sink,
                       Unchecked& unchecked, bool is_gate) {
  // The pk comparison needs only the indexes, so it is made apart from the record lookup below,
  // and also for links whose has is false. With an unread index both may be tallied.
  if (link.pk && link.to && !lookup.unread_index().empty()) {
    unchecked.skip(lookup.unread_index());
  } else if (link.pk && link.to) {
    int slot = lookup.pack_for(*link.to);
    if (*link.pk != pack_format::pack_id(slot)) {
      sink.add(r.file, link.place + ".pk",
               "is \"" + *link.pk + "\" but " + map_word(*link.to) + " is read from pack " +
                   pack_format::pack_id(slot));
    }
  }
  if (!link.has || !link.to) return;
  bool known = true;
  std::string unread;
  const RecordFact* dest = lookup.record(*link.to, known, unread);
  if (!known) {
    unchecked.skip(unread);
    return;
  }
  if (!dest) {
    sink.add(r.file, link.place + ".to", map_word(*link.to) + " has no record");
    return;
  }
  // The destination exists but has no usable image. The link is collected by map id, so that many
  // gates to one map become a single problem in Unchecked::report.
  if (!dest->image_ok) {
    unchecked.to_unusable_map[*link.to].push_back({r.file, link.place});
    return;
  }
  // Only gates are tested for an arrival point, and only when both the point and the destination's
  // frame are known.
  if (is_gate && link.arrive && dest->frame && !dest->frame->contains(*link.arrive)) {
    sink.add(
        r.file, link.place + ".tx",
        "arrival point " + point_text(*link.arrive) + " lies outside the image of " + map_word(*link.to));
  }
}

// Takes each inbound item as a claim about another map and looks for the gate on that map which
// proves it.
void check_inbound(const RecordFact& r, const Lookup& lookup, ProblemSink& sink, Unchecked& unchecked) {
  for (const InboundFact& in : r.inbound) {
    bool known = true;
    std::string unread;
    const RecordFact* from = lookup.record(in.from, known, unread);
    if (!known) {
      unchecked.skip(unread);
      continue;
    }
    if (!from) {
      sink.add(r.file, in.place + ".from", map_word(in.from) + " has no record, so no gate backs this entry");
      continue;
    }
    bool backed = false;
    for (const LinkFact& w : from->warps) {
      // Destination and position must match on the same gate; a gate to this map at another point
      // does not back the entry.
      backed = backed || (w.to && *w.to == r.id && w.at && w.at->x == in.at.x && w.at->y == in.at.y);
    }
    if (!backed) {
      // The name is compared only once a gate backs the entry, so an unbacked entry gives one
      // problem and not two.
      sink.add(
          r.file, in.place,
          "no gate on " + map_word(in.from) + " at " + point_text(in.at) + " leads to " + map_word(r.id));
    } else if (in.name != from->name) {
      sink.add(
          r.file, in.place + ".name",
          "is " + show_text(in.name) + " but " + map_word(in.from) + " is named " + show_text(from->name));
    }
  }
}

// Tests run from the path's form to its existence and stop at the first failure. The file state is
// asked for only after the path is known to be valid.
void check_track(const std::string& file, const std::string& place, int slot, const std::string& track,
                 AssetFiles& files, ProblemSink& sink, const char* why) {
  std::string path = bgm_pack_path(pack_format::pack_id(slot), track);
  if (!is_valid_pack_rel_path(path)) {
    sink.add(file, place,
             show_text(track) + " does not make a valid pack-relative path (" + show_text(path) + ")");
    return;
  }
  if (url_escaped_byte(path)) {
    sink.add(file, place, "track " + show_text(path) + " holds characters an asset URL escapes; the host looks"
                          " paths up literally and will not find it");
    return;
  }
  if (files.state(path) != AssetFiles::State::File) {
    sink.add(file, place, "track " + path + " is missing" + why);
  }
}

}  // namespace

// check_entries and check_record_backing cover both packs first; the loop then takes tracks,
// links, inbound items and music pack by pack.
void check_links(const PackFacts (&packs)[2], AssetFiles& files, ProblemSink& sink) {
  Lookup lookup(packs);
  Unchecked unchecked;
  check_entries(packs, sink, unchecked);
  check_record_backing(packs, lookup, sink, unchecked);
  for (int s = 0; s < 2; ++s) {
    for (const TrackFact& t : packs[s].tracks)
      check_track(index_document(s), t.place, s, t.file, files, sink, "");
    for (const auto& [id, r] : packs[s].records) {
      for (const LinkFact& w : r.warps) check_destination(r, w, lookup, sink, unchecked, true);
      for (const LinkFact& d : r.dungeons) check_destination(r, d, lookup, sink, unchecked, false);
      check_inbound(r, lookup, sink, unchecked);
      if (r.bgm && !lookup.unread_index().empty()) {
        unchecked.skip(lookup.unread_index());
      } else if (r.bgm) {
        // The player looks in the pack of the map's (first) index entry, "30" without one.
        const EntryFact* e = lookup.first_entry(id);
        // Without a usable entry the music falls back to slot 0. This differs from pack_for(),
        // which uses the rule for unlisted maps, so the two must not be swapped.
        int first = e && e->target_known ? e->target_slot : 0;
        check_track(
            r.file, show_text(r.key) + ".bgm", first, *r.bgm, files, sink,
            first == 0 ? " (the player looks in pack 30 first)" : " (the player looks in pack 60 first)");
      }
    }
  }
  // Must stay after all checks, because skip() and to_unusable_map are filled until the last one
  // has run.
  unchecked.report(lookup, sink);
}

}  // namespace kelvarin::pack
