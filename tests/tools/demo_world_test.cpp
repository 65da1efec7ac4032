// The demo world: the same bytes from run to run, and the features other parts' tests rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "pack_fixture.h"
#include "world_model.h"
#include "write_pack.h"

namespace kelvarin::pack::testing {
namespace {

namespace fs = std::filesystem;

// Maps each regular file's path relative to the root to its full contents, so two trees in
// different temporary directories can be compared by name.
std::map<std::string, std::string> all_files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_text(entry.path());
  }
  return files;
}

TEST(DemoWorldTest, SameSeedSameBytesWhateverTheThreads) {
  WorldOptions options;
  options.tiny_pictures = true;
  TempDir a, b;
  write_world(build_world(options), a.path(), {1});
  // The world is built a second time instead of being reused, so the comparison covers the
  // building as well as writing with one and with five threads.
  write_world(build_world(options), b.path(), {5});
  auto first = all_files(a.path()), second = all_files(b.path());
  // Guards against a hollow pass in which both trees are empty or nearly so.
  ASSERT_GT(first.size(), 200u);
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, bytes] : first) {
    auto other = second.find(name);
    ASSERT_NE(other, second.end()) << name;
    // Comparing inside EXPECT_TRUE keeps whole binary files out of the failure message.
    EXPECT_TRUE(other->second == bytes) << name << " differs";
  }
  // Another seed must change the index; otherwise the comparison above would also hold for a
  // generator that ignores its seed.
  options.seed = 2;
  EXPECT_NE(index_document(build_world(options), 0), first.at("pack30/data/index.enc"));
}

// Returns null when the slot does not list the id. The pointer refers into w.index, so it is good
// only while that world lives and its index is unchanged.
const IndexEntry* entry(const World& w, int slot, int id) {
  for (const auto& e : w.index[slot]) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

TEST(DemoWorldTest, HasWhatThePageTestsUse) {
  World w = build_world({});
  ASSERT_EQ(w.index[0].size(), 150u);
  ASSERT_EQ(w.index[1].size(), 51u);

  // A label counts whether it appears as a category or as a tag, in either index.
  std::set<std::string> labels;
  for (const auto& index : w.index) {
    for (const auto& e : index) {
      labels.insert(e.category);
      if (e.tags) labels.insert(e.tags->begin(), e.tags->end());
    }
  }
  for (const char* label : {"主岛", "主城", "村镇", "野外与迷宫", "室内与其他"})
    EXPECT_TRUE(labels.count(label)) << label;

  const MapRecord& start = w.records[0].at(1000);
  EXPECT_GE(start.warps.size(), 5u);
  EXPECT_GE(start.npcs.size(), 5u);
  EXPECT_FALSE(start.enc.empty());
  EXPECT_EQ(start.bgm.value_or(""), "qzbgm_m1.wav");
  EXPECT_TRUE(entry(w, 0, 2100));

  ASSERT_TRUE(entry(w, 0, 1888) && entry(w, 1, 1888));  // in both indexes
  EXPECT_TRUE(w.records[0].count(1888) && w.records[1].count(1888));
  // Listed in the second index, with no pk, while its record is in the first pack: the index an
  // entry sits in does not settle where its record is.
  const IndexEntry* library = entry(w, 1, 50300);
  ASSERT_TRUE(library);
  EXPECT_FALSE(library->pk);
  EXPECT_TRUE(w.records[0].count(50300));
  const IndexEntry* tagless_c = entry(w, 0, 1006);
  ASSERT_TRUE(tagless_c && tagless_c->tags);
  // The entry has tags, but its own category is not among them.
  EXPECT_EQ(std::count(tagless_c->tags->begin(), tagless_c->tags->end(), tagless_c->category), 0);

  bool big = false, webp = false, rescaled = false;
  for (const Picture& p : w.pictures) {
    big = big || (p.width >= 8000 && p.height >= 6000);
    webp = webp || p.webp;
  }
  for (const auto& [id, r] : w.records[0]) {
    // Looks for a base map whose picture is not as wide as the frame its record states.
    for (const Picture& p : w.pictures) rescaled = rescaled || (p.path == r.img && p.width != r.frame.cw);
  }
  EXPECT_TRUE(big && webp && rescaled);

  bool three = false, dead_gate = false, self_gate = false, equal_levels = false, range = false;
  for (const auto& [id, r] : w.records[0]) {
    for (const auto& z : r.enc) {
      three = three || z.monsters.size() == 3;
      // The conditional picks which flag to set: levels 3 and 3 set equal_levels, 3 and 5 set
      // range.
      for (const auto& m : z.monsters) (m.lv1 == m.lv2 ? equal_levels : range) = true;
    }
    for (const auto& g : r.warps) {
      dead_gate = dead_gate || !g.has;
      self_gate = self_gate || g.to == id;
    }
  }
  EXPECT_TRUE(three && dead_gate && self_gate && equal_levels && range);
}

TEST(DemoWorldTest, ScalesWithoutBreakingItsRules) {
  WorldOptions options;
  options.maps = 3000;
  World w = build_world(options);
  EXPECT_EQ(w.index[0].size() + w.index[1].size(), 3001u);  // the shared id is listed twice
  EXPECT_LT(w.pictures.size(), 400u);  // beyond the first maps, pictures come from a pool
  for (const auto& [id, r] : w.records[0]) {
    for (const auto& g : r.warps) {
      // Gates without has may point at maps that do not exist, so only the others are checked, and
      // a record in either pack will do.
      if (g.has) {
        EXPECT_TRUE(w.records[0].count(g.to) || w.records[1].count(g.to)) << id << " -> " << g.to;
      }
    }
  }
}

}  // namespace
}  // namespace kelvarin::pack::testing
