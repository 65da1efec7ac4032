// The index cache: reused only for unchanged documents, a changed one read again alone, any damaged or
// foreign file ignored and rebuilt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "core/world/world_cache.h"
#include "world_fixture.h"

namespace kelvarin::world::testing {
namespace {

// Each test builds the index over the same small world, alters the cache or a document on disk,
// and builds again. The number of documents parsed shows how much of the cache was reused.
class WorldCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // Map 1000 is stored in b_5.enc and map 1200 in b_6.enc, so a test can change one bucket and
    // leave the other alone.
    world_.map(1000, "青岚镇")["npcs"] = {{{"n", "铁匠·赫拉"}, {"x", 1}, {"y", 2}}};
    world_.map(1200, "银月城")["npcs"] = {{{"n", "卫兵"}, {"x", 3}, {"y", 4}}};
    world_.map(50000, "星港", "60")["npcs"] = {{{"n", "船长"}, {"x", 5}, {"y", 6}}};
    world_.write();
  }

  // A build with the cache: how many documents it parsed, and whether it answers as it should.
  std::size_t build_and_check(const char* npc = "铁匠·赫拉", bool* warm = nullptr) {
    auto index = world_.ready(true);
    const Progress p = index->progress();
    if (warm) *warm = p.warm;
    EXPECT_EQ(p.state, BuildState::Ready);
    // done and total count the three buckets whether they were parsed or came from the cache; the
    // returned parsed count also includes the two index documents.
    EXPECT_EQ(p.done, 3u);
    EXPECT_EQ(p.total, 3u);
    EXPECT_EQ(index->search(npc).total, 1u) << npc;
    EXPECT_EQ(index->search("船长").total, 1u);
    EXPECT_EQ(index->route(1000, 1000).reachable, true);
    return p.parsed;
  }

  // Applies the damage to the whole file in memory and writes it back, so a case may change its
  // length as well as its bytes.
  void rewrite_cache(const std::function<void(std::string&)>& damage) {
    std::string bytes = kelvarin::testing::read_whole(world_.cache_file());
    damage(bytes);
    kelvarin::testing::write_file(world_.cache_file(), bytes);
  }

  FixtureWorld world_;
};

TEST_F(WorldCache, SecondStartParsesNothing) {
  // Starts with the opposite of the expected value, so the check fails if the flag is not set.
  bool warm = true;
  EXPECT_EQ(build_and_check("铁匠·赫拉", &warm), 5u);  // two index documents, three buckets
  EXPECT_FALSE(warm);
  ASSERT_TRUE(std::filesystem::exists(world_.cache_file()));
  EXPECT_EQ(build_and_check("铁匠·赫拉", &warm), 0u);
  EXPECT_TRUE(warm);
}

TEST_F(WorldCache, AChangedDocumentIsReadAgainAlone) {
  build_and_check();
  const auto path = world_.root() / "pack30/data/b_5.enc";
  const auto before = std::filesystem::last_write_time(path);
  world_.write_raw("pack30/data/b_5.enc", json{{"1000", {{"id", 1000}, {"n", "青岚镇"}, {"c", "村镇"}, {"warps", json::array()},
                                                          {"npcs", {{{"n", "铁匠·新名"}, {"x", 1}, {"y", 2}}}},
                                                          {"enc", json::array()}, {"gath", json::array()},
                                                          {"dung", json::array()}}}}
                                                  .dump());
  // Same size as before; the time stamp alone tells (set apart from the clock's coarse ticks).
  std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
  // One parse: the other four documents are unchanged and come from the cache.
  EXPECT_EQ(build_and_check("铁匠·新名"), 1u);
  auto index = world_.ready(true);
  EXPECT_EQ(index->search("铁匠·赫拉").total, 0u);
  EXPECT_EQ(index->progress().parsed, 0u);  // and the new cache holds the change
}

TEST_F(WorldCache, ADamagedOrForeignFileIsRebuilt) {
  build_and_check();
  const std::string good = kelvarin::testing::read_whole(world_.cache_file());
  const auto cache = CacheFile::open(world_.cache_file());
  ASSERT_TRUE(cache);
  // The middle of the section, so that the flipped byte falls inside it whatever its length.
  const std::size_t world_at = cache->world_offset() + cache->world_length() / 2;
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    // By default nothing in the damaged file is usable, and all five documents are parsed again.
    std::size_t parsed = 5;
  } cases[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"truncated to part of its header", [](std::string& b) { b.resize(20); }},
      {"truncated by one byte", [](std::string& b) { b.pop_back(); }},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"one more byte", [](std::string& b) { b.push_back('\0'); }},
      {"flipped byte in the magic", [](std::string& b) { b[0] ^= 0x20; }},
      // The documents' chunks are still good: merged again without parsing.
      {"flipped byte in the world section", [world_at](std::string& b) { b[world_at] ^= 0x80; }, 0},
      {"flipped byte in the table", [](std::string& b) { b[b.size() - 10] ^= 0x04; }},
      {"another version", [](std::string& b) { b[8] = static_cast<char>(b[8] + 1); }},
      {"foreign text", [](std::string& b) { b = "{\"not\": \"a cache\"}"; }},
  };
  for (const auto& c : cases) {
    // Starts from the good file again, because the previous case ended with a rebuilt one.
    kelvarin::testing::write_file(world_.cache_file(), good);
    rewrite_cache(c.damage);
    bool warm = true;
    EXPECT_EQ(build_and_check("铁匠·赫拉", &warm), c.parsed) << c.what;
    EXPECT_FALSE(warm) << c.what;
    EXPECT_EQ(build_and_check("铁匠·赫拉", &warm), 0u) << c.what;
    EXPECT_TRUE(warm) << c.what << ": the rebuilt cache is good again";
  }
}

TEST_F(WorldCache, ADamagedChunkIsParsedAgainWhenItIsNeeded) {
  build_and_check();
  const auto cache = CacheFile::open(world_.cache_file());
  ASSERT_TRUE(cache);
  // Looks the bucket up by path, since its place in the table is not assumed.
  std::size_t bucket5 = 0;
  while (cache->documents()[bucket5].identity.rel != "pack30/data/b_5.enc") ++bucket5;
  // Three bytes into the chunk, which leaves the table and the world section intact.
  const std::size_t at = cache->documents()[bucket5].offset + 3;
  rewrite_cache([at](std::string& b) { b[at] ^= 0x10; });
  // Not needed while nothing changed: the world section alone answers.
  EXPECT_EQ(build_and_check(), 0u);
  // Bucket 6 changes: it is parsed again, and so is bucket 5, whose cached chunk no longer checks out.
  const auto b6 = world_.root() / "pack30/data/b_6.enc";
  // Moving the time stamp is enough to count as a change. The world must then be merged anew from
  // the documents' chunks, which is when the damaged one is first read.
  std::filesystem::last_write_time(b6, std::filesystem::last_write_time(b6) + std::chrono::seconds(1));
  EXPECT_EQ(build_and_check(), 2u);
  EXPECT_EQ(build_and_check(), 0u);
}

TEST_F(WorldCache, ACacheOfOtherDocumentsIsNotUsed) {
  FixtureWorld other;
  // The same map number and NPC name as in the fixture, so a wrongly accepted cache would still
  // find the NPC; the parse count gives it away.
  other.map(1000, "别处")["npcs"] = {{{"n", "铁匠·赫拉"}, {"x", 1}, {"y", 2}}};
  other.write();
  other.ready(true);
  // No build has run in this world yet, so the cache's folder may not exist.
  std::filesystem::create_directories(world_.cache_file().parent_path());
  std::filesystem::copy_file(other.cache_file(), world_.cache_file());
  EXPECT_EQ(build_and_check(), 5u);
}

TEST_F(WorldCache, ACacheInTheWayOfWritingDoesNotStopTheIndex) {
  // The cache can be neither read nor replaced by a file here; the index must still become ready
  // from the documents.
  std::filesystem::create_directories(world_.cache_file());  // a directory where the file belongs
  auto index = world_.ready(true);
  EXPECT_EQ(index->progress().state, BuildState::Ready);
  EXPECT_EQ(index->search("船长").total, 1u);
}

TEST_F(WorldCache, AFifoWhereTheCacheBelongsIsNeitherWaitedOnNorKept) {
  std::filesystem::create_directories(world_.cache_file().parent_path());
  ASSERT_EQ(::mkfifo(world_.cache_file().c_str(), 0644), 0);
  {
    auto index = std::make_unique<WorldIndex>(world_.options(true));
    // Runs on another thread so that the wait can be given a time limit.
    auto settled = std::async(std::launch::async, [&] { index->settle(); });
    if (settled.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A build blocked in open() waits for a writer: give it one so that the test ends.
      const int writer = ::open(world_.cache_file().c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for writing fails when nobody is reading the FIFO, so the descriptor
      // may be negative.
      if (writer >= 0) ::close(writer);
      // The future returned by std::async waits in its destructor, so the build has to be freed
      // before FAIL leaves the test.
      settled.wait();
      FAIL() << "the build waited 10 s on the FIFO";
    }
    EXPECT_EQ(index->progress().state, BuildState::Ready);
    EXPECT_EQ(index->search("船长").total, 1u);
  }
  // symlink_status does not follow links, so this describes the entry itself.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(world_.cache_file())))
      << "the FIFO is replaced by the rebuilt cache";
  EXPECT_EQ(build_and_check(), 0u);
}

TEST_F(WorldCache, ALinkWhereTheCacheBelongsIsNotFollowed) {
  build_and_check();
  const auto elsewhere = world_.root() / "elsewhere.bin";
  // The moved file is still a valid cache for these documents, so the link is the one reason to
  // reject it.
  std::filesystem::rename(world_.cache_file(), elsewhere);
  std::filesystem::create_symlink(elsewhere, world_.cache_file());
  EXPECT_EQ(build_and_check(), 5u) << "a good cache behind a link is not used";
  // The rebuilt cache takes the place of the link instead of being written through it.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(world_.cache_file())));
}

// The header's layout: magic, version, byte order, then table offset, length and hash, then the file size.
struct ForgedHeader {
  // Four 64-bit fields without padding, 32 bytes in all. Copied at offset 16, they cover bytes 16
  // to 47 of the file.
  std::uint64_t table_offset, table_length, table_hash, file_size;
};

TEST_F(WorldCache, LengthsBeyondTheFileOrItsDocumentsAreDamageNotAllocations) {
  build_and_check();
  const std::string good = kelvarin::testing::read_whole(world_.cache_file());
  ForgedHeader header{};
  std::memcpy(&header, good.data() + 16, sizeof header);
  const struct {
    const char* what;
    std::uint64_t sparse_size;  // the file made this long, sparse, and its header claiming it all for the table
  } cases[] = {
      {"a sparse 2 GiB file", std::uint64_t{2} << 30},
      {"a sparse 40 GiB file", std::uint64_t{40} << 30},
      {"a sparse 1 TiB file", std::uint64_t{1} << 40},
  };
  for (const auto& c : cases) {
    ForgedHeader forged = header;
    forged.table_offset = 48;
    // Offset and length add up to exactly the claimed size, 48 + (size - 48), so a check against
    // the file's end passes. The length has to be refused for another reason, before memory is set
    // aside for it.
    forged.table_length = c.sparse_size - 48;
    forged.file_size = c.sparse_size;
    std::string bytes = good;
    std::memcpy(bytes.data() + 16, &forged, sizeof forged);
    kelvarin::testing::write_file(world_.cache_file(), bytes);
    std::error_code error;
    // Extends the file with a hole after the real bytes, so its actual size agrees with the forged
    // header. File systems that cannot do this skip the test.
    std::filesystem::resize_file(world_.cache_file(), c.sparse_size, error);
    if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
    bool warm = true;
    EXPECT_EQ(build_and_check("铁匠·赫拉", &warm), 5u) << c.what;
    EXPECT_FALSE(warm) << c.what;
    // The huge file must be replaced, not overwritten in place, which would keep its length.
    EXPECT_LT(std::filesystem::file_size(world_.cache_file()), good.size() * 2) << c.what << ": written anew";
    EXPECT_EQ(build_and_check("铁匠·赫拉", &warm), 0u) << c.what;
    EXPECT_TRUE(warm) << c.what;
  }
}

TEST_F(WorldCache, TemporariesOfProcessesThatNoLongerRunAreRemovedAtStart) {
  build_and_check();
  const pid_t child = ::fork();
  // The child leaves through _exit, which skips the exit handlers and buffered output it inherited
  // from the test process.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Reaping matters: until it is waited for, an exited child remains a zombie and its process id
  // still counts as existing.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // Builds the name of a temporary file: the cache's path, the writer's process id and a serial
  // number.
  const auto beside = [&](pid_t pid, int serial) {
    return world_.cache_file().string() + ".tmp-" + std::to_string(pid) + "-" + std::to_string(serial);
  };
  // The parent of the test process stands for another writer that is still running. Two serials
  // for the dead child show that cleaning up does not stop at the first.
  const std::string dead = beside(child, 0), dead_too = beside(child, 7), alive = beside(::getppid(), 0);
  // Shares the cache's name as a prefix but lacks the ".tmp-" part.
  const std::string other = world_.cache_file().string() + ".old";
  for (const std::string& path : {dead, dead_too, alive, other}) kelvarin::testing::write_file(path, "partial");
  bool warm = false;
  EXPECT_EQ(build_and_check("铁匠·赫拉", &warm), 0u);
  EXPECT_TRUE(warm) << "removed on a start that writes nothing too";
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_FALSE(std::filesystem::exists(dead_too));
  EXPECT_TRUE(std::filesystem::exists(alive)) << "its process may still be writing it";
  EXPECT_TRUE(std::filesystem::exists(other)) << "not one of ours";
}

}  // namespace
}  // namespace kelvarin::world::testing
