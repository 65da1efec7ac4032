/*
 * Makes the benchmarks' world on disk and answers questions about it. index_world_root() makes it
 * when the marker is absent: a generated world is fattened, written out as two packs and then
 * marked. index_world_buckets() reads both packs' index documents under that root to find the
 * Bucket documents in use, and the byte total is summed over that list. Root, list and total each
 * sit in a function-local static, so the first call does the slow work and later calls in the
 * process return the stored result.
 */
#include "world_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/pack_store.h"
#include "core/world/assemble.h"
#include "core/world/document_parse.h"
#include "core/world/build_threads.h"
#include "names.h"
#include "core/world/pack_documents.h"
#include "prng.h"
#include "world_model.h"
#include "write_pack.h"

namespace kelvarin::bench {

namespace {

namespace fs = std::filesystem;

// Per record, on top of what the generator made. Tuned so that 30 000 maps give a bit over 400 MB;
// the marker's version changes with them, so that an older world is made again.
constexpr int kExtraNpcs = 150;
// Each record gains 14 × 4 = 56 monsters and, at three items a zone, up to 7 × 3 = 21 gathering
// items.
constexpr int kExtraZones = 14;
constexpr int kMonstersPerZone = 4;
constexpr int kExtraGatherZones = 7;
constexpr const char* kMarker = ".kelvarin-index-world-v2";

const char* const kLatinFirst[] = {"Aldric", "Brenna", "Cedric", "Dalia", "Edmund", "Freya", "Gareth", "Helga",
                                   "Ivor", "Jorun", "Kira", "Leif", "Morwen", "Nils", "Oona", "Pietr"};
const char* const kLatinRole[] = {"Guard", "Smith", "Merchant", "Sage", "Hunter", "Keeper", "Scout", "Bard"};
const char* const kLatinMonsters[] = {"Cave Bat", "Frost Wolf", "Sand Crawler", "Mire Toad", "Storm Hawk",
                                      "Ash Golem", "Bog Wisp", "Iron Beetle"};
const char* const kGatherKinds[] = {"采药", "伐木", "钓鱼", "采矿"};
const char* const kRanks[] = {"", "", "", "精英", "首领", "幼年"};

template <class T, std::size_t N>
const T& pick(kelvarin::pack::Rng& rng, const T (&items)[N]) {
  return items[static_cast<std::size_t>(rng.range(0, static_cast<int>(N) - 1))];
}

void fatten(kelvarin::pack::World& world, std::uint64_t seed) {
  using namespace kelvarin::pack;
  // One generator serves both packs in turn, so adding or removing a draw changes what is made
  // after it. A world already on disk stays as it is until kMarker changes.
  Rng rng(seed);
  const MapKind kinds[] = {MapKind::Village, MapKind::City, MapKind::Field, MapKind::Cave, MapKind::Indoor};
  for (int slot = 0; slot < 2; ++slot) {
    for (auto& [id, record] : world.records[slot]) {
      // The cast keeps the index within the five kinds even for a negative id; id 7 gives
      // kinds[2], Field.
      const MapKind kind = kinds[static_cast<unsigned>(id) % 5];
      auto point = [&rng] { return Point{rng.range(0, 400), rng.range(0, 400)}; };
      for (int n = 0; n < kExtraNpcs; ++n) {
        Npc npc;
        // Of the 150 NPCs, 105 get a name made for the map kind and 45 a Latin one; every fourth,
        // 38 in all, also gets a number.
        if (n % 10 < 7) {
          npc.name = npc_name(rng, kind);
        } else {
          npc.name = std::string(pick(rng, kLatinRole)) + " " + pick(rng, kLatinFirst);
        }
        if (n % 4 == 0) npc.name += "·" + std::to_string(rng.range(1, 99));
        npc.at = point();
        if (n % 2 == 0) npc.sprite = "pack" + std::string(pack_id(slot)) + "/sprite/npc_0" + std::to_string(n % 10) + ".png";
        record.npcs.push_back(std::move(npc));
      }
      const auto& monsters = monster_kinds(slot);
      for (int z = 0; z < kExtraZones; ++z) {
        EncounterZone zone;
        zone.a = point();
        zone.b = {zone.a.x + rng.range(1, 12), zone.a.y + rng.range(1, 12)};
        zone.lv1 = rng.range(0, 20) == 0;
        for (int m = 0; m < kMonstersPerZone; ++m) {
          Monster monster;
          // The zone's fourth monster has a Latin name and no icon, so a kMonstersPerZone below 4
          // would leave Latin monsters out.
          if (m == 3) {
            monster.name = pick(rng, kLatinMonsters);
          } else {
            const auto& k = monsters[static_cast<std::size_t>(rng.range(0, static_cast<int>(monsters.size()) - 1))];
            monster.name = std::string(pick(rng, kRanks)) + k.name;
            // The remainder keeps the number to one digit: icon 23 becomes mon_03.png. A negative
            // icon leaves the field unset.
            if (k.icon >= 0) monster.icon = "pack30/icon/mon_0" + std::to_string(k.icon % 10) + ".png";
          }
          monster.lv1 = rng.range(1, 80);
          monster.lv2 = monster.lv1 + rng.range(0, 5);
          zone.monsters.push_back(std::move(monster));
        }
        record.enc.push_back(std::move(zone));
      }
      for (int z = 0; z < kExtraGatherZones; ++z) {
        GatherZone zone;
        zone.kind = pick(rng, kGatherKinds);
        zone.a = point();
        zone.b = {zone.a.x + rng.range(1, 6), zone.a.y + rng.range(1, 6)};
        const auto& items = gather_items(zone.kind);
        // The emptiness test keeps size() - 1 from becoming an upper bound of -1; the zone is then
        // stored without items.
        for (int i = 0; i < 3 && !items.empty(); ++i) {
          const auto& item = items[static_cast<std::size_t>(rng.range(0, static_cast<int>(items.size()) - 1))];
          zone.items.push_back({item.name, item.icon >= 0 ? "pack30/icon/item_0" + std::to_string(item.icon % 10) + ".png" : ""});
        }
        record.gath.push_back(std::move(zone));
      }
    }
  }
}

fs::path root_path() {
  const char* given = std::getenv("KELVARIN_BENCH_INDEX_WORLD");
  return given && *given ? fs::path(given) : fs::path("/tmp/kelvarin-index-world");
}

void make_world(const fs::path& root) {
  using namespace kelvarin::pack;
  std::fprintf(stderr, "kelvarin_host_bench: making the index world in %s (once)...\n", root.c_str());
  std::error_code ec;
  // Only the packs and the marker are removed, so anything else in a directory named by the
  // environment variable stays.
  fs::remove_all(root / "pack30", ec);
  fs::remove_all(root / "pack60", ec);
  fs::remove(root / kMarker, ec);
  WorldOptions options;
  options.maps = kWorldMaps;
  options.seed = 7;
  options.tiny_pictures = true;
  World world = build_world(options);
  fatten(world, 11);
  fs::create_directories(root);
  write_world(world, root);
  // Written last, after the old marker was removed first: a run interrupted in between leaves no
  // marker, and the next one makes the world again.
  std::ofstream(root / kMarker) << "maps " << kWorldMaps << "\n";
}

}  // namespace

const fs::path& index_world_root() {
  static const fs::path root = [] {
    fs::path r = root_path();
    if (!fs::exists(r / kMarker)) make_world(r);
    return r;
  }();
  return root;
}

// The Bucket documents the index reads: those of the listed maps, by the page's pack rule.
const std::vector<std::string>& index_world_buckets() {
  static const std::vector<std::string> buckets = [] {
    std::vector<world::DocumentChunk> index;
    for (std::uint8_t pack : {std::uint8_t{0}, std::uint8_t{1}}) {
      // The chunk kept in index outlives this scratch, so it has to own whatever it holds.
      world::ParseScratch scratch;
      std::size_t length = 0;
      const std::string rel = std::string("pack") + (pack ? "60" : "30") + "/data/index.enc";
      world::Problems problems;
      if (!world::read_document(index_world_root() / rel, rel, scratch, length)) continue;
      auto chunk = world::parse_index_document(scratch, length, pack, problems);
      if (chunk) index.push_back(std::move(chunk).value());
    }
    std::vector<const world::DocumentChunk*> views;
    // These pointers refer to elements of index, which must not grow from here on.
    for (const auto& chunk : index) views.push_back(&chunk);
    std::vector<std::string> out;
    for (const auto& [pack, bucket] : world::needed_buckets(views)) {
      // Pack 0 is pack30 and pack 1 is pack60, as in the loop above: pack 1 with bucket 12 gives
      // pack60/data/b_12.enc.
      out.push_back(std::string("pack") + (pack ? "60" : "30") + "/data/b_" + std::to_string(bucket) + ".enc");
    }
    return out;
  }();
  return buckets;
}

std::uint64_t index_world_bucket_bytes() {
  static const std::uint64_t bytes = [] {
    std::uint64_t total = 0;
    // file_size throws for a missing file; the static then stays uninitialised and the next call
    // sums again.
    for (const std::string& rel : index_world_buckets()) total += fs::file_size(index_world_root() / rel);
    return total;
  }();
  return bytes;
}

// The parse baseline and the index options both take this count, so their ratio compares the work
// and not the number of threads.
unsigned index_world_threads() { return world::default_thread_count(); }

world::WorldOptions index_world_options(const fs::path& cache_file, bool low_priority) {
  world::WorldOptions options;
  // Through the pack store, as the host looks documents up.
  PackRoots roots;
  // All three roots are the same directory, so a lookup ends in this world whichever root it
  // tries.
  roots.data_dir = roots.install_dir = roots.dev_dir = index_world_root();
  options.locate = world::pack_store_locator(roots);
  options.cache_file = cache_file;
  options.threads = index_world_threads();
  options.low_priority = low_priority;
  options.warn = [](std::string_view line) {
    std::fprintf(stderr, "index world: %.*s\n", static_cast<int>(line.size()), line.data());
  };
  return options;
}

}  // namespace kelvarin::bench
