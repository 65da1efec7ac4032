/*
 * Turns a finished World into files on disk. write_world builds a list of jobs that hold
 * references to the world and to one shared put function, and run_jobs spreads them over threads.
 * Picture jobs render and encode a layout, document jobs go through record_json, index_document
 * and bucket_documents to JSON text, and the remaining jobs draw icons or synthesise music. Each
 * job hands its bytes to put, which records the path in the manifest around the write. The
 * manifest is finished only after all jobs have succeeded.
 */
#include "write_pack.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "image_io.h"
#include "core/pack_format.h"
#include "prng.h"
#include "render_map.h"
#include "sprites.h"

namespace kelvarin::pack {

namespace {

using Json = nlohmann::ordered_json;

// Takes j by value, so a caller can move in a half-built object and get it back with two more
// keys. The JSON type keeps insertion order, so the order of these calls is the order of keys in
// the output.
Json point_pair(const char* kx, const char* ky, Point p, Json j = Json::object()) {
  j[kx] = p.x;
  j[ky] = p.y;
  return j;
}

Json warp_json(const Warp& w, bool spell_out_clear) {
  Json j = point_pair("x", "y", w.at);
  j["name"] = w.name;
  j["to"] = w.to;
  j["tx"] = w.arrive.x;
  j["ty"] = w.arrive.y;
  if (w.has) {
    j["has"] = true;
  } else if (spell_out_clear) {
    j["has"] = false;  // some exports spell the clear flag out, others leave it away
  }
  if (w.pk) j["pk"] = *w.pk;
  return j;
}

// Optional values and empty icon names are left out rather than written as null or "". The lists
// warps, npcs, enc, gath and dung are written even when empty, and start as Json::array() because
// a default Json would come out as null. Only inw disappears when it has no entries.
Json record_json(const MapRecord& r) {
  Json j;
  j["id"] = r.id;
  j["n"] = r.name;
  j["c"] = r.category;
  j["img"] = r.img;
  if (r.img_mime) j["imgMime"] = *r.img_mime;
  j["mx"] = r.frame.mx;
  j["my"] = r.frame.my;
  j["cw"] = r.frame.cw;
  j["ch"] = r.frame.ch;
  if (r.bgm) j["bgm"] = *r.bgm;
  if (r.bgmn) j["bgmn"] = *r.bgmn;
  Json warps = Json::array();
  // The id's parity picks the style: map 7 writes has:false on its clear warps, map 8 omits the
  // key.
  for (const Warp& w : r.warps) warps.push_back(warp_json(w, r.id % 2 == 1));
  j["warps"] = std::move(warps);
  Json npcs = Json::array();
  for (const Npc& n : r.npcs) {
    Json e;
    e["n"] = n.name;
    e["x"] = n.at.x;
    e["y"] = n.at.y;
    if (!n.sprite.empty()) e["a"] = n.sprite;
    npcs.push_back(std::move(e));
  }
  j["npcs"] = std::move(npcs);
  Json enc = Json::array();
  for (const EncounterZone& z : r.enc) {
    Json e = point_pair("x1", "y1", z.a);
    e = point_pair("x2", "y2", z.b, std::move(e));
    if (z.lv1) e["lv1"] = true;
    Json monsters = Json::array();
    for (const Monster& m : z.monsters) {
      Json mj;
      mj["n"] = m.name;
      mj["lv1"] = m.lv1;
      mj["lv2"] = m.lv2;
      if (!m.icon.empty()) mj["a"] = m.icon;
      monsters.push_back(std::move(mj));
    }
    e["m"] = std::move(monsters);
    enc.push_back(std::move(e));
  }
  j["enc"] = std::move(enc);
  Json gath = Json::array();
  for (const GatherZone& z : r.gath) {
    Json e;
    e["t"] = z.kind;
    e = point_pair("x1", "y1", z.a, std::move(e));
    e = point_pair("x2", "y2", z.b, std::move(e));
    Json items = Json::array();
    for (const Item& it : z.items) {
      Json ij;
      ij["n"] = it.name;
      if (!it.icon.empty()) ij["i"] = it.icon;
      items.push_back(std::move(ij));
    }
    e["it"] = std::move(items);
    gath.push_back(std::move(e));
  }
  j["gath"] = std::move(gath);
  Json dung = Json::array();
  for (const Dungeon& d : r.dung) {
    Json e;
    e["n"] = d.name;
    e["fl"] = d.floors;
    e["x"] = d.at.x;
    e["y"] = d.at.y;
    if (d.bottom) e["tn"] = *d.bottom;
    if (d.has) e["has"] = true;
    if (d.to) e["to"] = *d.to;
    if (d.pk) e["pk"] = *d.pk;
    dung.push_back(std::move(e));
  }
  j["dung"] = std::move(dung);
  if (!r.inw.empty()) {
    Json inw = Json::array();
    for (const Inbound& in : r.inw) {
      Json e;
      e["name"] = in.name;
      e["from"] = in.from;
      e["fx"] = in.at.x;
      e["fy"] = in.at.y;
      inw.push_back(std::move(e));
    }
    j["inw"] = std::move(inw);
  }
  return j;
}

// Compact output with UTF-8 left unescaped. The strict handler throws on invalid UTF-8, which
// fails the job instead of writing altered text.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::strict); }

void write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing before the check flushes the buffer, so a write that fails only at that point, such as
  // on a full disk, is still noticed.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs jobs on a few threads; the first failure is rethrown once all have stopped.
void run_jobs(std::vector<std::function<void()>>& jobs, int threads, const ProgressFn& progress) {
  // next hands out job indexes, so no two workers get the same one; done counts finished jobs for
  // progress, which is called from the worker threads without a lock.
  std::atomic<std::size_t> next{0}, done{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto worker = [&] {
    for (std::size_t k = next++; k < jobs.size(); k = next++) {
      try {
        jobs[k]();
        if (progress) progress(++done, jobs.size());
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        // Moves the counter past the end so that no worker picks up another job; jobs already
        // running still complete. An exception from progress ends up here too.
        next = jobs.size();
      }
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker as well: threads = 4 creates three.
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string index_document(const World& world, int slot) {
  Json index = Json::array();
  for (const IndexEntry& e : world.index[slot]) {
    Json j;
    j["id"] = e.id;
    j["n"] = e.name;
    j["c"] = e.category;
    if (e.tags) j["tags"] = *e.tags;
    if (e.pk) j["pk"] = *e.pk;
    if (e.lv1) j["lv1"] = true;
    // The counts come from the pack that holds the record, which may not be the pack being
    // indexed. at() throws if that record does not exist.
    const MapRecord& r = world.records[e.record_slot].at(e.id);
    // A zero count is omitted, so a missing key means none.
    auto count = [&](const char* key, std::size_t n) {
      if (n > 0) j[key] = n;
    };
    count("nc", r.npcs.size());
    count("wc", r.warps.size());
    count("ec", r.enc.size());
    count("gc", r.gath.size());
    count("dc", r.dung.size());
    index.push_back(std::move(j));
  }
  Json bgm = Json::array();
  for (const Track& t : world.tracks) {
    if (t.slot != slot) continue;
    Json j;
    j["file"] = t.file;
    j["name"] = t.name;
    bgm.push_back(std::move(j));
  }
  Json doc;
  doc["index"] = std::move(index);
  doc["bgmList"] = std::move(bgm);
  return dump(doc);
}

// Records are filed by bucket: docs/pack-format.md#bucket-documents.
std::map<int, std::string> bucket_documents(const World& world, int slot) {
  // Documents are built as JSON first and dumped once complete, since records of one bucket need
  // not be adjacent in id order.
  std::map<int, Json> buckets;
  for (const auto& [id, record] : world.records[slot])
    buckets[pack_format::bucket_of(id)][std::to_string(id)] = record_json(record);
  std::map<int, std::string> out;
  for (auto& [bucket, doc] : buckets) out[bucket] = dump(doc);
  return out;
}

// The CPUs this process may run on (a container or taskset may allow fewer than the machine has).
static int usable_cpus() {
  cpu_set_t set;
  // The call can fail, for example when the machine has more CPUs than cpu_set_t can hold;
  // hardware_concurrency may then return 0, hence the minimum of 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void write_world(const World& world, const std::filesystem::path& out, const WriteOptions& options,
                 const ProgressFn& progress) {
  int threads = options.threads > 0 ? options.threads : usable_cpus();
  // Applies to a requested count too: 64 becomes 32.
  threads = std::clamp(threads, 1, 32);
  std::vector<std::function<void()>> jobs;

  // Biggest pictures first, so that the long jobs do not start last.
  std::vector<const Picture*> pictures;
  for (const Picture& p : world.pictures) pictures.push_back(&p);
  std::stable_sort(pictures.begin(), pictures.end(), [](const Picture* a, const Picture* b) {
    // Multiplied as long because 50000 by 50000 is 2.5e9 pixels, more than a 32-bit int holds.
    // Pictures of equal area keep their order.
    return static_cast<long>(a->width) * a->height > static_cast<long>(b->width) * b->height;
  });
  // Every file goes through here, so that the marker lists it before and after it is written.
  ManifestWriter manifest(out);
  // The jobs keep references to put and the manifest, which stay valid because run_jobs joins its
  // threads before this function returns. If write_file throws, written is not reached and the
  // path stays pending.
  auto put = [&out, &manifest](const std::string& rel, const auto& bytes) {
    manifest.pending(rel);
    write_file(out / rel, bytes.data(), bytes.size());
    manifest.written(rel, bytes.data(), bytes.size());
  };
  for (const Picture* pic : pictures) {
    jobs.push_back([&world, &put, pic, threads] {
      const Layout& layout = world.layouts[static_cast<std::size_t>(pic->layout)];
      double pixels = static_cast<double>(pic->width) * pic->height;
      // Size trades quality for time. 2000x2000 (4e6 pixels) renders on one thread, 5000x3000
      // (15e6) on several, and 6000x4000 (24e6) also drops the fine texture and uses the lightest
      // compression.
      bool huge = pixels > 20e6;
      RenderOptions ro;
      ro.width = pic->width;
      ro.height = pic->height;
      ro.fine_texture = !huge;
      ro.threads = pixels > 8e6 ? threads : 1;
      Canvas canvas = render_map(layout, frame_of(layout), ro);
      PngOptions po;
      po.zlib_level = huge ? 1 : 3;
      po.fast_filter = true;
      put(pic->path, pic->webp ? encode_webp(canvas) : encode_png(canvas, po));
    });
  }
  for (int slot = 0; slot < 2; ++slot) {
    const std::string pack = std::string("pack") + pack_id(slot);
    // pack and slot are captured by value, as they are gone or changed by the time the job runs.
    // The index and all buckets of a pack count as one step of progress.
    jobs.push_back([&world, &put, pack, slot] {
      put(pack + "/data/index.enc", index_document(world, slot));
      for (const auto& [bucket, text] : bucket_documents(world, slot)) {
        put(pack + "/data/b_" + std::to_string(bucket) + ".enc", text);
      }
    });
    jobs.push_back([&put, pack, slot] {
      auto name = [](const char* stem, int k, const char* ext) {
        // Pads to two digits: 7 gives npc_07.png, 12 gives npc_12.png.
        return std::string(stem) + (k < 10 ? "0" : "") + std::to_string(k) + ext;
      };
      for (int k = 0; k < kNpcSpriteCount; ++k) {
        put(pack + "/sprite/" + name("npc_", k, ".png"), encode_png(draw_npc_sprite(k, slot)));
      }
      for (int k = 0; k < kMonsterIconCount; ++k) {
        put(pack + "/icon/" + name("mon_", k, ".png"), encode_png(draw_monster_icon(k, slot)));
      }
      for (int k = 0; k < kItemIconCount; ++k) {
        // A single icon, item_07 in slot 1, is WebP; the flag selects both extension and encoder,
        // so they agree.
        bool webp = slot == 1 && k == 7;
        Canvas icon = draw_item_icon(k, slot);
        put(pack + "/icon/" + name("item_", k, webp ? ".webp" : ".png"),
            webp ? encode_webp(icon) : encode_png(icon));
      }
    });
  }
  for (const Track& t : world.tracks) {
    // t is itself a reference, so the capture refers to the element in world.tracks and not to the
    // loop variable.
    jobs.push_back([&world, &put, &t] {
      // The seed depends on the world seed and file name alone, not on which thread runs the job
      // or when.
      auto pcm = synth_track(t.mood, hash3(world.seed, hash_text(t.file), 0xb9));
      std::vector<std::uint8_t> bytes = t.mp3 ? encode_mp3(pcm) : std::vector<std::uint8_t>{};
      // Empty bytes mean either a track not marked mp3 or an encoder that returned nothing; both
      // get WAV data.
      if (bytes.empty()) bytes = encode_wav(pcm);
      put(track_path(t.slot, t.file), bytes);
    });
  }
  run_jobs(jobs, threads, progress);
  // Not reached when a job failed, since run_jobs rethrows.
  manifest.finish();
}

}  // namespace kelvarin::pack
