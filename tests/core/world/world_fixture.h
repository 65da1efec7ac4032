// Small worlds written as JSON documents into a temporary pack root, and an index over them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "core/world/world_index.h"

namespace kelvarin::world::testing {

using nlohmann::json;

class FixtureWorld {
 public:
  // A map listed in pack `listed` ("30" or "60"); its record lies in pack `record_pack`'s bucket
  // (pk is written when that is "60"). Returns the record, to add warps, npcs, ... to.
  json& map(int id, const std::string& name, const std::string& listed = "30", const std::string& record_pack = "",
            const std::string& category = "村镇") {
    const std::string pack = record_pack.empty() ? listed : record_pack;
    json entry = {{"id", id}, {"n", name}, {"c", category}};
    if (pack == "60") entry["pk"] = "60";
    index_[listed == "60"]["index"].push_back(entry);
    return record(id, name, pack, category);
  }
  // A record only, listed nowhere.
  json& record(int id, const std::string& name, const std::string& pack, const std::string& category = "村镇") {
    json& doc = buckets_[{pack, id / 200}];
    json& rec = doc[std::to_string(id)];
    rec = {{"id", id}, {"n", name}, {"c", category}, {"img", "pack" + pack + "/map/" + std::to_string(id) + ".png"},
           {"mx", 0}, {"my", 0}, {"cw", 100}, {"ch", 100}, {"warps", json::array()}, {"npcs", json::array()},
           {"enc", json::array()}, {"gath", json::array()}, {"dung", json::array()}};
    return rec;
  }

  static json gate(int x, int y, const std::string& name, int to, int tx, int ty, bool has = true) {
    json g = {{"x", x}, {"y", y}, {"name", name}, {"to", to}, {"tx", tx}, {"ty", ty}};
    if (has) g["has"] = true;
    return g;
  }

  std::string index_rel(const std::string& pack) const { return "pack" + pack + "/data/index.enc"; }
  std::string bucket_rel(const std::string& pack, int bucket) const {
    return "pack" + pack + "/data/b_" + std::to_string(bucket) + ".enc";
  }

  // Writes every document (index documents only for packs that list a map, or always when `both`).
  void write(bool both = true) {
    for (int slot = 0; slot < 2; ++slot) {
      if (!both && index_[slot].is_null()) continue;
      json doc = index_[slot].is_null() ? json{{"index", json::array()}} : index_[slot];
      kelvarin::testing::write_file(dir_ / index_rel(slot ? "60" : "30"), doc.dump());
    }
    for (const auto& [key, doc] : buckets_) kelvarin::testing::write_file(dir_ / bucket_rel(key.first, key.second), doc.dump());
  }
  void write_raw(const std::string& rel, const std::string& text) { kelvarin::testing::write_file(dir_ / rel, text); }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path cache_file() const { return dir_ / "cache/world-index-v1.bin"; }

  WorldOptions options(bool with_cache = false) {
    WorldOptions o;
    const std::filesystem::path root = dir_.path();
    o.locate = [root](std::string_view rel) -> std::optional<std::filesystem::path> {
      std::filesystem::path p = root / std::string(rel);
      std::error_code ec;
      if (!std::filesystem::exists(p, ec)) return std::nullopt;
      return p;
    };
    if (with_cache) o.cache_file = cache_file();
    o.threads = 3;
    o.low_priority = false;
    o.warn = [this](std::string_view line) {
      std::lock_guard lock(warn_mutex_);
      warnings_.emplace_back(line);
    };
    return o;
  }

  // A built index over what was written.
  std::unique_ptr<WorldIndex> ready(bool with_cache = false) {
    auto index = std::make_unique<WorldIndex>(options(with_cache));
    index->wait();
    return index;
  }

  std::vector<std::string> warnings() {
    std::lock_guard lock(warn_mutex_);
    return warnings_;
  }

 private:
  kelvarin::testing::TempDir dir_;
  json index_[2];
  std::map<std::pair<std::string, int>, json> buckets_;
  std::mutex warn_mutex_;
  std::vector<std::string> warnings_;
};

// "kind name @map" for each result, in order: what the ranking tests compare.
inline std::vector<std::string> hit_lines(const SearchAnswer& answer) {
  std::vector<std::string> lines;
  for (const SearchHit& h : answer.results) {
    lines.push_back(std::string(kind_name(h.kind)) + " " + h.name + " @" + std::to_string(h.map.id));
  }
  return lines;
}

}  // namespace kelvarin::world::testing
