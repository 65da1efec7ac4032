// Many worker stages at once, as the blocking pool runs them, racing on the music cache and on a pack link
// that is repointed meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "core/asset_scheme.h"
#include "core/byte_range.h"
#include "test_support.h"

namespace kelvarin {
namespace {

using testing::TempDir;

TEST(AssetSchemeConcurrency, EveryBodyIsRightUnderLoad) {
  TempDir tmp;
  for (const char* root : {"data/files", "install", "dev"}) std::filesystem::create_directories(tmp / root);
  auto state = make_app_state(tmp / "data", tmp / "install", tmp / "dev");
  std::map<std::string, std::string> files;
  // The four bgm paths compete for the single cache entry, while the map and data paths are read
  // beside them.
  const std::pair<std::string, std::size_t> layout[] = {
      {"pack30/bgm/t0.enc", 256 * 1024}, {"pack30/bgm/t1.enc", 64 * 1024}, {"pack60/bgm/t2.enc", 1024},
      {"pack60/bgm/t3.enc", 5},          {"pack30/map/m0.enc", 48 * 1024}, {"pack30/map/m1.enc", 3000},
      {"pack60/data/b_0.enc", 700},
  };
  std::uint32_t seed = 1;
  for (const auto& [rel, size] : layout) {
    // The seed is raised here, before the root is picked: t0 gets pattern 1 and, with seed now 2,
    // goes to data/files; t1 gets pattern 2 and goes to install.
    files[rel] = testing::pattern_bytes(size, seed++);
    // Spread over the roots so lookups go past the first one.
    const auto root = seed % 2 ? tmp / "install" : tmp / "data/files";
    testing::write_file(root / rel, files[rel]);
  }
  // A directory under a file's name, so that opening it succeeds in the lookup but reading it must
  // fail with 500.
  std::filesystem::create_directories(tmp / "dev/pack30/bgm/dir.enc");
  std::vector<std::string> paths;
  for (const auto& [rel, bytes] : files) paths.push_back(rel);
  paths.push_back("pack30/bgm/missing.enc");
  paths.push_back("pack30/bgm/dir.enc");
  // The empty entry stands for a request without a range; the last two yield no span, so the whole
  // content is expected.
  const std::string ranges[] = {"",          "bytes=0-0", "bytes=100-", "bytes=-10", "bytes=2-4000",
                                "bytes=9-3", "bytes=-"};
  const std::string is_a_directory = std::system_category().message(EISDIR);

  constexpr int kThreads = 64;
  constexpr int kRequestsPerThread = 150;
  std::atomic<int> failures{0};
  // Holds the workers back until all of them exist, so that their requests overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      // Seeded by thread number, so each thread asks for the same sequence in every run; only the
      // interleaving differs.
      std::mt19937 rng(static_cast<std::uint32_t>(t));
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRequestsPerThread; ++i) {
        const std::string& rel = paths[rng() % paths.size()];
        const std::string& range = ranges[rng() % std::size(ranges)];
        // One to three leading slashes, which the request stage strips, so all forms share one
        // cache key.
        const std::string url = std::string(1 + rng() % 3, '/') + rel;
        const Response r = asset_worker_stage(
            *state, asset_request_stage(*state, url, range.empty() ? std::nullopt : std::optional(range)));

        int expected_status = 200;
        std::string_view expected_body;
        // This is end() for the missing file and the directory; only the last branch may
        // dereference it.
        const auto file = files.find(rel);
        if (rel.ends_with("missing.enc")) {
          expected_status = 404;
          expected_body = "Not Found";
        } else if (rel.ends_with("dir.enc")) {
          expected_status = 500;
          expected_body = is_a_directory;
        } else {
          expected_body = file->second;
          // Both ends of the span are inclusive, hence the + 1: "bytes=100-" on 700 bytes gives
          // 100 to 699, which is 600 bytes. Without a span the status stays 200 with the full
          // body.
          if (const auto span = parse_range(range, file->second.size())) {
            expected_status = 206;
            expected_body = expected_body.substr(span->first, span->second - span->first + 1);
          }
        }
        if (r.status != expected_status || r.body.view() != expected_body) {
          ++failures;
          ADD_FAILURE() << url << " " << range << ": status " << r.status << ", " << r.body.size()
                        << " bytes";
        }
      }
    });
  }
  go = true;
  for (auto& thread : pool) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Which track is left depends on scheduling, so the check is that key and bytes belong together.
  // With the workers joined, the entry can be read without the mutex.
  ASSERT_TRUE(state->bgm_cache.entry);
  EXPECT_EQ(state->bgm_cache.entry->second->view(), files.at(state->bgm_cache.entry->first));
}

// Lookups through a pack link while it is repointed between two folders again and again: each answer is
// one folder's file, whole and unmixed, or (while the link is briefly missing) not found.
TEST(AssetSchemeConcurrency, ALinkRepointedUnderLoadGivesOneFolderOrTheOther) {
  TempDir tmp;
  const std::string rel = "pack60/map/m.enc";
  // Different lengths and patterns, so a body mixed from both files matches neither.
  const std::string a = testing::pattern_bytes(20000, 1);
  const std::string b = testing::pattern_bytes(30000, 2);
  testing::write_file(tmp / "disk-a/pack60/map/m.enc", a);
  testing::write_file(tmp / "disk-b/pack60/map/m.enc", b);
  std::filesystem::create_directories(tmp / "data");
  std::filesystem::create_symlink(tmp / "disk-a/pack60", tmp / "data/pack60");
  auto state = make_app_state(tmp / "data", tmp / "install", tmp / "dev");

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 16; ++t) {
    pool.emplace_back([&] {
      // At least 20 lookups per thread, even if the repointing is over before a thread gets going.
      for (int n = 0; n < 20 || !stop.load(); ++n) {
        const Response r = asset_worker_stage(*state, asset_request_stage(*state, "/" + rel, std::nullopt));
        const bool whole = r.status == 200 && (r.body.view() == a || r.body.view() == b);
        // Only a 404 is excused, for the gap between remove and create; any other status or a
        // partial body counts as wrong.
        if (!whole && r.status != 404) ++wrong;
      }
    });
  }
  for (int i = 0; i <= 400; ++i) {
    // The link starts at disk-a and turn 0 points it at disk-b, so each turn really changes the
    // folder.
    const auto target = tmp / (i % 2 ? "disk-a/pack60" : "disk-b/pack60");
    // Turns 0 and 1 of every four swap by rename, 2 and 3 by remove and create, so both folders
    // are reached both ways.
    if (i % 4 < 2) {  // in one step, as `ln -sfn` does
      std::filesystem::create_symlink(target, tmp / "data/next");
      // The rename replaces the link itself, not the folder behind it, and frees the name "next"
      // for the next swap.
      std::filesystem::rename(tmp / "data/next", tmp / "data/pack60");
    } else {
      std::filesystem::remove(tmp / "data/pack60");
      std::filesystem::create_symlink(target, tmp / "data/pack60");
    }
  }
  stop = true;
  for (auto& thread : pool) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // At rest, the link as it was left (the last turn pointed it at disk-b).
  const Response last = asset_worker_stage(*state, asset_request_stage(*state, "/" + rel, std::nullopt));
  // Nothing moves the link any more, so a 404 is no longer accepted.
  EXPECT_TRUE(last.status == 200 && last.body.view() == b) << "status " << last.status;
}

}  // namespace
}  // namespace kelvarin
