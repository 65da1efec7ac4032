// Many worker stages at once, as the blocking pool runs them, racing on the music cache.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "asset_scheme.h"
#include "byte_range.h"
#include "test_support.h"

namespace kelvarin {
namespace {

using testing::TempDir;

// Each thread works out the expected status and bytes from the in-memory copy of the files, so a
// body mixed up between two requests fails the comparison.
TEST(AssetSchemeConcurrency, EveryBodyIsRightUnderLoad) {
  TempDir tmp;
  for (const char* root : {"data/files", "install", "dev"}) std::filesystem::create_directories(tmp / root);
  auto state = make_app_state(tmp / "data", tmp / "install", tmp / "dev");
  std::map<std::string, std::string> files;
  // The four music tracks compete for the cache's single entry, so threads keep replacing it under
  // one another.
  const std::pair<std::string, std::size_t> layout[] = {
      {"pack30/bgm/t0.enc", 256 * 1024}, {"pack30/bgm/t1.enc", 64 * 1024}, {"pack60/bgm/t2.enc", 1024},
      {"pack60/bgm/t3.enc", 5},          {"pack30/map/m0.enc", 48 * 1024}, {"pack30/map/m1.enc", 3000},
      {"pack60/data/b_0.enc", 700},
  };
  std::uint32_t seed = 1;
  for (const auto& [rel, size] : layout) {
    // The seed moves on before the root is picked: t0 is filled with seed 1 but then sees 2 and
    // goes to data/files, t1 sees 3 and goes to install.
    files[rel] = testing::pattern_bytes(size, seed++);
    // Spread over the roots so lookups go past the first one.
    const auto root = seed % 2 ? tmp / "install" : tmp / "data/files";
    testing::write_file(root / rel, files[rel]);
  }
  std::filesystem::create_directories(tmp / "dev/pack30/bgm/dir.enc");
  std::vector<std::string> paths;
  for (const auto& [rel, bytes] : files) paths.push_back(rel);
  paths.push_back("pack30/bgm/missing.enc");
  paths.push_back("pack30/bgm/dir.enc");
  // The empty string stands for a request without a range. Some ranges yield nothing and expect
  // the whole file, as bytes=100- does on the 5-byte t3.
  const std::string ranges[] = {"",          "bytes=0-0", "bytes=100-", "bytes=-10", "bytes=2-4000",
                                "bytes=9-3", "bytes=-"};
  const std::string is_a_directory = std::system_category().message(EISDIR);

  constexpr int kThreads = 64;
  constexpr int kRequestsPerThread = 150;
  std::atomic<int> failures{0};
  // Holds the threads back until all have been created, so that their requests overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      // Seeded by thread number, so each thread asks for the same sequence on every run; only the
      // interleaving differs.
      std::mt19937 rng(static_cast<std::uint32_t>(t));
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRequestsPerThread; ++i) {
        const std::string& rel = paths[rng() % paths.size()];
        const std::string& range = ranges[rng() % std::size(ranges)];
        const std::string url = std::string(1 + rng() % 3, '/') + rel;
        const Response r = asset_worker_stage(
            *state, asset_request_stage(*state, url, range.empty() ? std::nullopt : std::optional(range)));

        int expected_status = 200;
        std::string_view expected_body;
        const auto file = files.find(rel);
        if (rel.ends_with("missing.enc")) {
          expected_status = 404;
          expected_body = "Not Found";
        } else if (rel.ends_with("dir.enc")) {
          expected_status = 500;
          expected_body = is_a_directory;
        } else {
          expected_body = file->second;
          // Both ends of the span are inclusive, hence the added one: bytes=0-0 expects a single
          // byte.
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
  // With every thread joined, the entry can be read without its mutex.
  ASSERT_TRUE(state->bgm_cache.entry);
  // The key must still belong to the bytes stored with it, whichever thread wrote last; at()
  // throws if the key is not one of the written files.
  EXPECT_EQ(state->bgm_cache.entry->second->view(), files.at(state->bgm_cache.entry->first));
}

}  // namespace
}  // namespace kelvarin
