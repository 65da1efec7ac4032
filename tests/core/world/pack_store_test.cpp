// The index reads what the pack store opened beneath its roots: a bucket linked out of the pack is not read.
#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/world/pack_documents.h"
#include "world_fixture.h"

namespace kelvarin::world::testing {
namespace {

TEST(WorldPackStore, ABucketLinkedOutOfThePackIsSkippedAndOneInsideIsRead) {
  FixtureWorld world;
  world.map(1000, "青岚镇")["npcs"] = {{{"n", "铁匠·赫拉"}, {"x", 1}, {"y", 2}}};
  world.map(1200, "银月城")["npcs"] = {{{"n", "秘密"}, {"x", 3}, {"y", 4}}};
  world.write();
  const auto root = world.root();
  // Bucket 6 moves outside the root and is linked back in; bucket 5 is linked from inside the pack.
  kelvarin::testing::TempDir outside;
  std::filesystem::rename(root / "pack30/data/b_6.enc", outside / "b_6.enc");
  std::filesystem::create_symlink(outside / "b_6.enc", root / "pack30/data/b_6.enc");
  std::filesystem::rename(root / "pack30/data/b_5.enc", root / "pack30/data/real_b_5.enc");
  std::filesystem::create_symlink("real_b_5.enc", root / "pack30/data/b_5.enc");

  auto state = make_app_state(root, root / "none", root / "none");
  WorldOptions options = world.options();
  options.locate = pack_store_locator(*state);
  WorldIndex index(options);
  index.wait();
  EXPECT_EQ(index.search("铁匠", 10).total, 1u);
  EXPECT_EQ(index.search("秘密", 10).total, 0u);
  EXPECT_EQ(index.progress().skipped, 1u);
}

}  // namespace
}  // namespace kelvarin::world::testing
