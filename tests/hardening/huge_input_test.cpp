// Huge files through both entry points: answered, or failed with the read-failure answer, using memory of
// about the document's own size, and for assets about the size of the part read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>

#include "core/asset_scheme.h"
#include "peak_memory.h"
#include "core/read_pack_json.h"
#include "result_text.h"
#include "sanitized.h"
#include "temp_tree.h"

namespace kelvarin {
namespace {

using hardening::TempTree;

constexpr std::uint64_t kMiB = 1ull << 20;
// Room for the test's own bookkeeping besides the file's bytes.
constexpr std::uint64_t kSlack = 32 * kMiB;

class HugeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KELVARIN_SANITIZED) GTEST_SKIP() << "memory figures mean nothing under sanitizers";
    tree.mkdir("data/pack30/data");
    tree.mkdir("data/pack30/img");
    tree.mkdir("data/pack30/bgm");
    state = make_app_state(tree.at("data"), tree.at("install"), tree.at("dev"));
  }

  void start_measuring() {
    if (!hardening::reset_peak_resident()) GTEST_SKIP() << "the kernel does not reset the peak resident size";
    baseline = hardening::peak_resident_bytes().value_or(0);
  }
  std::uint64_t growth() const { return hardening::peak_resident_bytes().value_or(0) - baseline; }

  // A sparse file of size bytes that starts with head; false where the file system cannot hold it.
  bool sparse_file(std::string_view rel, std::string_view head, std::uint64_t size) {
    const auto path = tree.at(rel);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
  }

  Response get(const std::string& url, std::optional<std::string_view> range = std::nullopt) {
    return asset_worker_stage(*state, asset_request_stage(*state, url, range));
  }

  TempTree tree;
  std::unique_ptr<AppState> state;
  std::uint64_t baseline = 0;
};

// One Bucket-like record, Chinese names included, repeated to the size wanted.
std::uint64_t write_bucket_document(const std::filesystem::path& path, std::uint64_t at_least) {
  std::string chunk;
  while (chunk.size() < 64 * 1024) {
    chunk += R"({"id":50001,"n":"龙骨荒原·北","mx":1024,"my":768,"w":[{"x":12,"y":34,"to":50002}],)"
             R"("npc":[{"n":"守卫长","x":5,"y":6}]},)";
  }
  std::ofstream out(path, std::ios::binary);
  out << R"({"maps":[)";
  std::uint64_t written = 9;
  while (written < at_least) {
    out << chunk;
    written += chunk.size();
  }
  out << R"({"id":0}]})";
  written += 10;
  return written;
}

TEST_F(HugeInput, BucketDocumentOf200MegabytesNeedsOnlyItsBufferAndItsText) {
  const auto path = tree.at("data/pack30/data/b_250.enc");
  const std::uint64_t size = write_bucket_document(path, 200 * kMiB);

  start_measuring();
  {
    const Result<std::string> doc = read_pack_json(*state, "30", "pack30/data/b_250.enc");
    ASSERT_TRUE(doc.ok()) << text_of(doc).substr(0, 200);
    EXPECT_EQ(text_of(doc).size(), size);
    EXPECT_TRUE(text_of(doc).starts_with(R"({"maps":[{"id":50001,"n":"龙骨荒原·北")"));
    EXPECT_TRUE(text_of(doc).ends_with(R"({"id":0}]})"));
  }
  const std::uint64_t read_growth = growth();
  // The file is read into one buffer and the text is a copy of it: two sizes, never more.
  EXPECT_LE(read_growth, 2 * size + kSlack);
  RecordProperty("document_mib", static_cast<int>(size / kMiB));
  RecordProperty("peak_growth_mib", static_cast<int>(read_growth / kMiB));

  // One bad byte at the very end: the failure names it and copies nothing.
  std::ofstream(path, std::ios::binary | std::ios::app) << '\xFF';
  start_measuring();
  const Result<std::string> bad = read_pack_json(*state, "30", "pack30/data/b_250.enc");
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(text_of(bad).starts_with("UTF-8 解码失败: ")) << text_of(bad);
  EXPECT_NE(text_of(bad).find(std::to_string(size)), std::string::npos)
      << text_of(bad) << " should name index " << size;
  EXPECT_LE(growth(), size + kSlack);
}

// A whole answer of a long file is left in the file and streamed as it is sent; a range costs its own
// length, not the file's.
TEST_F(HugeInput, AssetOfOneGigabyteStreamsAndItsRangesCostOnlyThemselves) {
  constexpr std::uint64_t kSize = 1024 * kMiB;
  ASSERT_TRUE(sparse_file("data/pack30/img/world.png", "\x89PNG\r\n\x1a\n", kSize));

  start_measuring();
  {
    const Response r = get("/pack30/img/world.png");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.at(0), (std::pair<std::string, std::string>{"Content-Type", "image/png"}));
    EXPECT_EQ(r.headers.at(2), (std::pair<std::string, std::string>{"Content-Length", "1073741824"}));
    ASSERT_TRUE(r.stream);
    EXPECT_EQ(r.stream->length, kSize);
    std::uint8_t last[8];
    const auto read = read_stream(*r.stream, kSize - 8, last, sizeof last);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), 8u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(last), 8), std::string(8, '\0'));
  }
  EXPECT_LE(growth(), kSlack) << "a whole answer of a long file holds none of it";

  start_measuring();
  {
    const Response r = get("/pack30/img/world.png", "bytes=1073741816-");
    ASSERT_EQ(r.status, 206);
    EXPECT_EQ(r.headers.at(2), (std::pair<std::string, std::string>{
                                   "Content-Range", "bytes 1073741816-1073741823/1073741824"}));
    EXPECT_EQ(r.body.view(), std::string(8, '\0'));
  }
  EXPECT_LE(growth(), kSlack) << "a range of 8 bytes reads 8 bytes";

  // Four ranges of 10 bytes at once, at the end of a file of 2 GB.
  ASSERT_TRUE(sparse_file("data/pack30/img/huge.png", "\x89PNG", 2048 * kMiB));
  start_measuring();
  {
    std::vector<std::future<Response>> answers;
    for (int i = 0; i < 4; ++i) {
      answers.push_back(
          std::async(std::launch::async, [this] { return get("/pack30/img/huge.png", "bytes=-10"); }));
    }
    for (auto& answer : answers) {
      const Response r = answer.get();
      EXPECT_EQ(r.status, 206);
      EXPECT_EQ(r.body.size(), 10u);
    }
  }
  EXPECT_LE(growth(), kSlack);
}

// Tracks up to the cache limit are cached as before, sharing the bytes read; longer ones stay out of the
// cache and each request reads its range.
TEST_F(HugeInput, MusicIsCachedUpToTheLimitAndReadPerRangeAbove) {
  ASSERT_TRUE(
      sparse_file("data/pack30/bgm/limit.enc", std::string("RIFF\0\0\0\0WAVE", 12), kMusicCacheLimit));
  start_measuring();
  EXPECT_EQ(get("/pack30/bgm/limit.enc", "bytes=0-1023").status, 206);
  EXPECT_LE(growth(), kMusicCacheLimit + kSlack) << "the cache entry shares the bytes read";
  std::filesystem::remove(tree.at("data/pack30/bgm/limit.enc"));
  start_measuring();
  const Response hit = get("/pack30/bgm/limit.enc", "bytes=-16");
  EXPECT_EQ(hit.status, 206) << "the second request is answered from the cache";
  EXPECT_EQ(hit.body.size(), 16u);
  EXPECT_LE(growth(), kSlack) << "a hit copies only the range";

  constexpr std::uint64_t kSize = 1024 * kMiB;
  ASSERT_TRUE(sparse_file("data/pack30/bgm/long.enc", std::string("RIFF\0\0\0\0WAVE", 12), kSize));
  start_measuring();
  const Response first = get("/pack30/bgm/long.enc", "bytes=0-1023");
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.headers.at(0).second, "audio/wav");
  const Response last = get("/pack30/bgm/long.enc", "bytes=-16");
  EXPECT_EQ(last.body.size(), 16u);
  EXPECT_LE(growth(), kSlack) << "a track above the limit is never held whole";
  EXPECT_EQ(state->bgm_cache.entry->first, "pack30/bgm/limit.enc");
}

// A document larger than this machine's memory cannot be held: read_pack_json gives its read-failure
// answer (the system's "cannot allocate memory") instead of letting the allocation failure escape. An
// asset that large streams from the file.
TEST_F(HugeInput, FileLargerThanMemoryFailsAsARead) {
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  overcommit >> mode;
  if (mode == 1) GTEST_SKIP() << "with unlimited overcommit the allocation succeeds and the reads page in";
  const std::uint64_t memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                               static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t size = std::max<std::uint64_t>(64ull << 30, 4 * memory);
  if (!sparse_file("data/pack30/data/b_9.enc", "{", size) ||
      !sparse_file("data/pack30/img/big.png", "", size)) {
    GTEST_SKIP() << "the file system cannot hold a sparse file of " << size << " bytes";
  }

  start_measuring();
  try {
    const Result<std::string> doc = read_pack_json(*state, "30", "pack30/data/b_9.enc");
    EXPECT_FALSE(doc.ok());
    EXPECT_TRUE(text_of(doc).starts_with("读取失败: ")) << text_of(doc).substr(0, 200);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "read_pack_json threw " << e.what() << " (on the event-loop thread this ends the host)";
  }
  try {
    const Response r = get("/pack30/img/big.png");
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(r.stream);
    EXPECT_EQ(r.stream->length, size);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the worker stage threw " << e.what() << " (on a pool thread this ends the host)";
  }
  EXPECT_LE(growth(), kSlack);
}

}  // namespace
}  // namespace kelvarin
