// The demo world: every map of both packs with its index entry, its detail record, its ground plan and its
// picture, the links between maps and the music. Built deterministically from a seed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio_synth.h"
#include "map_layout.h"
#include "core/pack_format.h"

namespace kelvarin::pack {

constexpr int kDefaultMapCount = 200;
constexpr int kMaxMapCount = 100000;
// Maps beyond this many share a pool of small pictures, so that huge benchmark worlds stay quick to make.
constexpr int kUniquePictureLimit = 240;

// Pack "30" is slot 0, pack "60" slot 1.
using pack_format::pack_id;

struct WorldOptions {
  std::uint64_t seed = 1;
  int maps = kDefaultMapCount;
  // Test fixtures: every picture at most 96 pixels across (the records keep their real projection).
  bool tiny_pictures = false;
};

struct Warp {
  Point at;
  std::string name;
  int to = 0;
  Point arrive;
  bool has = false;
  std::optional<std::string> pk;
};

struct Npc {
  std::string name;
  Point at;
  std::string sprite;  // empty: no picture
};

struct Monster {
  std::string name;
  int lv1 = 1, lv2 = 1;
  std::string icon;
};

struct EncounterZone {
  Point a, b;
  bool lv1 = false;
  std::vector<Monster> monsters;
};

struct Item {
  std::string name;
  std::string icon;
};

struct GatherZone {
  std::string kind;
  Point a, b;
  std::vector<Item> items;
};

struct Dungeon {
  std::string name, floors;
  Point at;
  std::optional<std::string> bottom;  // tn
  bool has = false;
  std::optional<int> to;
  std::optional<std::string> pk;
};

struct Inbound {
  std::string name;
  int from = 0;
  Point at;
};

struct MapRecord {
  int id = 0;
  std::string name, category;
  std::string img;
  std::optional<std::string> img_mime;
  ImageFrame frame;
  std::optional<std::string> bgm, bgmn;
  std::vector<Warp> warps;
  std::vector<Npc> npcs;
  std::vector<EncounterZone> enc;
  std::vector<GatherZone> gath;
  std::vector<Dungeon> dung;
  std::vector<Inbound> inw;
};

struct IndexEntry {
  int id = 0;
  std::string name, category;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> pk;
  bool lv1 = false;
  int record_slot = 0;  // which pack's Bucket documents hold the record (from pk)
};

struct Track {
  int slot = 0;
  std::string file;  // the game's name, as in bgmList and in map records
  std::string name;
  TrackMood mood = TrackMood::Village;
  bool mp3 = false;
};

struct Picture {
  std::string path;  // pack-relative
  int layout = 0;    // into World::layouts
  int width = 0, height = 0;
  bool webp = false;
};

struct World {
  std::vector<IndexEntry> index[2];
  std::map<int, MapRecord> records[2];  // by the pack whose Bucket documents hold them
  std::vector<Track> tracks;
  std::vector<Layout> layouts;
  std::vector<Picture> pictures;
  std::uint64_t seed = 1;
};

World build_world(const WorldOptions& options);

// The pack-relative file of a track under the pack's bgm folder: the game's file name with a final ".wav"
// (any letter case) replaced by ".enc"; other names unchanged.
std::string track_path(int slot, const std::string& file);  // docs/pack-format.md#music

}  // namespace kelvarin::pack
