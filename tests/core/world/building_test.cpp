// Queries while the index builds answer from the documents read so far and say so.
#include <gtest/gtest.h>

#include <condition_variable>

#include "world_fixture.h"

namespace kelvarin::world::testing {
namespace {

TEST(WorldBuilding, AnswersArePartialUntilReady) {
  FixtureWorld world;
  world.map(1000, "青岚镇")["npcs"] = {{{"n", "赫拉"}, {"x", 1}, {"y", 1}}};
  world.map(1200, "银月城")["npcs"] = {{{"n", "赫拉"}, {"x", 2}, {"y", 2}}};
  world.write();

  // Bucket 6 is held back until the test lets it go.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  WorldOptions options = world.options();
  auto plain = options.locate;
  options.locate = [&, plain](std::string_view rel) {
    if (rel == "pack30/data/b_6.enc") {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return release; });
    }
    return plain(rel);
  };
  WorldIndex index(options);
  EXPECT_EQ(index.progress().state, BuildState::Building);
  index.start();

  // Bounded wait for bucket 5 to be in: the other document is held, so done stops at 1.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (index.progress().done < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Progress during = index.progress();
  ASSERT_EQ(during.done, 1u) << "waited 10 s for the first document";
  EXPECT_EQ(during.total, 2u);
  EXPECT_EQ(during.state, BuildState::Building);

  // A query never waits for the snapshot of what is read so far: the first ones may find nothing yet.
  SearchAnswer partial = index.search("赫拉");
  while (partial.total == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    partial = index.search("赫拉");
  }
  EXPECT_TRUE(partial.partial);
  EXPECT_EQ(hit_lines(partial), std::vector<std::string>{"npc 赫拉 @1000"}) << "waited 10 s for a partial answer";
  EXPECT_EQ(index.search("银月城").total, 1u);  // listed maps are known before their records
  EXPECT_TRUE(index.route(1000, 1000).partial);

  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  index.wait();
  const SearchAnswer full = index.search("赫拉");
  EXPECT_FALSE(full.partial);
  EXPECT_EQ(full.total, 2u);
  EXPECT_EQ(index.progress().state, BuildState::Ready);
}

TEST(WorldBuilding, NothingIsReadBeforeStart) {
  FixtureWorld world;
  world.map(1000, "青岚镇");
  world.write();
  std::atomic<int> lookups{0};
  WorldOptions options = world.options();
  auto plain = options.locate;
  options.locate = [&, plain](std::string_view rel) {
    ++lookups;
    return plain(rel);
  };
  WorldIndex index(options);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(index.search("青岚镇").total, 0u);
  EXPECT_TRUE(index.search("青岚镇").partial);
}

}  // namespace
}  // namespace kelvarin::world::testing
