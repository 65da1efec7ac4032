// The writer and the checker report their progress in counts that climb to the total they announce.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "check/check_pack.h"
#include "pack_fixture.h"
#include "world_model.h"
#include "write_pack.h"

namespace kelvarin::pack {
namespace {

using testing::TempDir;

// Every (done, total) a run reported, in the order they arrived.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  ProgressFn fn() {
    return [this](std::size_t done, std::size_t total) {
      std::lock_guard lock(mutex);
      calls.emplace_back(done, total);
    };
  }
};

void expect_each_unit_once(const Recorder& r, std::size_t total) {
  ASSERT_EQ(r.calls.size(), total);
  std::vector<bool> seen(total + 1, false);
  for (const auto& [done, all] : r.calls) {
    EXPECT_EQ(all, total);
    ASSERT_GE(done, 1u);
    ASSERT_LE(done, total);
    EXPECT_FALSE(seen[done]) << done << " reported twice";
    seen[done] = true;
  }
}

TEST(ProgressReports, CheckerCountsEveryDocumentItReads) {
  Recorder r;
  CheckReport report = check_pack_root(testing::fixture_world(), r.fn());
  ASSERT_TRUE(report.pack_root);
  expect_each_unit_once(r, report.documents);
}

TEST(ProgressReports, WriterCountsUpToItsTotalOnEveryThreadCount) {
  WorldOptions options;
  options.maps = 1;
  options.tiny_pictures = true;
  World world = build_world(options);
  for (int threads : {1, 4}) {
    TempDir out;
    Recorder r;
    write_world(world, out.path(), {threads}, r.fn());
    ASSERT_FALSE(r.calls.empty());
    expect_each_unit_once(r, r.calls.front().second);
  }
}

}  // namespace
}  // namespace kelvarin::pack
