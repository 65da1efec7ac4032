#include "core/asset_scheme.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "test_support.h"

namespace kelvarin {
namespace {

using testing::TempDir;
using testing::write_file;
using Headers = std::vector<std::pair<std::string, std::string>>;

class AssetScheme : public ::testing::Test {
 protected:
  AssetScheme() : state(make_app_state(tmp / "data", tmp / "install", tmp / "dev")) {}

  Response get(std::string_view url_path, std::optional<std::string_view> range = std::nullopt) {
    return asset_worker_stage(*state, asset_request_stage(*state, url_path, range));
  }
  std::filesystem::path in_data(std::string_view rel) const { return tmp / "data" / rel; }

  TempDir tmp;
  std::unique_ptr<AppState> state;
};

TEST_F(AssetScheme, AnswersWholeContentWith200) {
  const std::string png = "\x89PNG" + testing::pattern_bytes(96, 1);
  write_file(in_data("pack30/map/1.enc"), png);
  const Response r = get("/pack30/map/1.enc");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers, (Headers{{"Content-Type", "image/png"},
                                {"Accept-Ranges", "bytes"},
                                {"Content-Length", "100"},
                                {"Access-Control-Allow-Origin", "*"},
                                {"Cache-Control", "public, max-age=31536000"}}));
  EXPECT_EQ(r.body.view(), png);
}

TEST_F(AssetScheme, AnswersOneRangeWith206) {
  const std::string content = testing::pattern_bytes(100, 2);
  write_file(in_data("pack30/map/2.enc"), content);
  const Response r = get("/pack30/map/2.enc", "bytes=90-");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers, (Headers{{"Content-Type", "application/octet-stream"},
                                {"Accept-Ranges", "bytes"},
                                {"Content-Range", "bytes 90-99/100"},
                                {"Content-Length", "10"},
                                {"Access-Control-Allow-Origin", "*"}}));
  EXPECT_EQ(r.body.view(), content.substr(90));
}

TEST_F(AssetScheme, RangesThatYieldNothingGetTheWholeContent) {
  const std::string content = testing::pattern_bytes(100, 3);
  write_file(in_data("pack30/map/3.enc"), content);
  write_file(in_data("pack30/map/empty.enc"), "");
  for (const std::string_view range :
       {"bytes=-0", "bytes=100-", "bytes=50-10", "bytes=-", "bytes=5", "Bytes=0-1", "bytes=0-1,5-9",
        "bytes= 0-1", "bytes=0-1\x80", "bytes=0-1\x7f"}) {
    const Response r = get("/pack30/map/3.enc", range);
    EXPECT_EQ(r.status, 200) << range;
    EXPECT_EQ(r.body.view(), content) << range;
    EXPECT_EQ(r.headers.back(),
              (std::pair<std::string, std::string>{"Cache-Control", "public, max-age=31536000"}));
  }
  const Response empty = get("/pack30/map/empty.enc", "bytes=0-");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body.size(), 0u);
  EXPECT_EQ(empty.headers[2], (std::pair<std::string, std::string>{"Content-Length", "0"}));
}

TEST_F(AssetScheme, FailuresCarryNoHeaders) {
  std::filesystem::create_directories(in_data("pack30/map/dir.enc"));
  const Response missing = get("/pack30/map/missing.enc");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.headers.empty());
  EXPECT_EQ(missing.body.view(), "Not Found");

  const std::string is_a_directory = std::system_category().message(EISDIR);
  for (const std::string_view path : {"/pack30/map/dir.enc", "", "/", "///"}) {
    const Response failed = get(path);
    EXPECT_EQ(failed.status, 500) << path;
    EXPECT_TRUE(failed.headers.empty());
    EXPECT_EQ(failed.body.view(), is_a_directory);
  }
}

TEST_F(AssetScheme, RequestStageTakesThePathAsItIs) {
  EXPECT_EQ(asset_request_stage(*state, "///pack30/bgm/m1.enc", std::nullopt).rel_path, "pack30/bgm/m1.enc");
  EXPECT_EQ(asset_request_stage(*state, "/pack30/a%20b.png", std::nullopt).rel_path, "pack30/a%20b.png");
  EXPECT_EQ(asset_request_stage(*state, "", std::nullopt).rel_path, "");
  // Tabs count as visible; other control or non-ASCII bytes drop the header.
  EXPECT_EQ(asset_request_stage(*state, "/x", "bytes=0-\t1").range, "bytes=0-\t1");
  EXPECT_EQ(asset_request_stage(*state, "/x", "bytes=0-1\r").range, std::nullopt);
  EXPECT_EQ(asset_request_stage(*state, "/x",
                                "bytes=0-\xE2\x80\x93"
                                "1")
                .range,
            std::nullopt);

  write_file(in_data("pack30/a%20b.png"), "escaped");
  write_file(in_data("pack30/a b.png"), "decoded");
  EXPECT_EQ(get("/pack30/a%20b.png").body.view(), "escaped");
}

TEST_F(AssetScheme, PathsThatLeaveTheRootAreNotFound) {
  write_file(tmp / "outside.enc", "outside");
  write_file(in_data("\\x.enc"), "backslash");
  write_file(in_data("C:x.enc"), "drive");
  for (const std::string_view path :
       {"/../outside.enc", "//\\x.enc", "/C:x.enc", "/pack30/../../outside.enc"}) {
    const Response r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.view(), "Not Found");
  }
}

// The music cache: one entry, replaced by every disk read of a "/bgm/" path, served on a hit whatever the
// disk now holds.
TEST_F(AssetScheme, MusicCacheHitsMissesAndReplacement) {
  const auto a = in_data("pack30/bgm/a.enc");
  write_file(a, "track a, first");
  write_file(in_data("pack30/bgm/b.enc"), "track b");

  EXPECT_EQ(get("/pack30/bgm/a.enc").body.view(), "track a, first");
  write_file(a, "track a, second");
  EXPECT_EQ(get("/pack30/bgm/a.enc").body.view(), "track a, first");  // hit: no disk read
  EXPECT_EQ(get("/pack30/bgm/a.enc", "bytes=6-6").body.view(), "a");

  EXPECT_EQ(get("/pack30/bgm/b.enc").body.view(), "track b");          // replaces a
  EXPECT_EQ(get("/pack30/bgm/a.enc").body.view(), "track a, second");  // miss: read again

  std::filesystem::remove(a);
  EXPECT_EQ(get("/pack30/bgm/a.enc").body.view(), "track a, second");  // served after removal
  EXPECT_EQ(get("///pack30/bgm/a.enc", "bytes=-6").body.view(), "second");
}

TEST_F(AssetScheme, OnlyMusicPathsAreCachedAndFailuresLeaveTheEntry) {
  write_file(in_data("pack30/bgm/a.enc"), "music");
  write_file(in_data("pack30/map/a.enc"), "image one");
  std::filesystem::create_directories(in_data("pack30/bgm/dir.enc"));

  EXPECT_EQ(get("/pack30/bgm/a.enc").status, 200);
  EXPECT_EQ(get("/pack30/map/a.enc").body.view(), "image one");
  write_file(in_data("pack30/map/a.enc"), "image two");
  EXPECT_EQ(get("/pack30/map/a.enc").body.view(), "image two");  // images are read on every request
  EXPECT_EQ(state->bgm_cache.entry->first, "pack30/bgm/a.enc");

  EXPECT_EQ(get("/pack30/bgm/dir.enc").status, 500);
  EXPECT_EQ(get("/pack30/bgm/missing.enc").status, 404);
  EXPECT_EQ(state->bgm_cache.entry->first, "pack30/bgm/a.enc");
  // The key is compared byte for byte: another spelling of the same file misses.
  EXPECT_EQ(asset_request_stage(*state, "pack30//bgm/a.enc", std::nullopt).cached, nullptr);
}

// A hit takes a reference to the cached bytes and a range is a window onto them: nothing is copied.
TEST_F(AssetScheme, CacheHitsAndRangesShareTheStoredBytes) {
  write_file(in_data("pack60/bgm/long.enc"), testing::pattern_bytes(1 << 20, 4));
  const Response first = get("/pack60/bgm/long.enc");
  const AssetJob hit = asset_request_stage(*state, "/pack60/bgm/long.enc", "bytes=1000-1999");
  ASSERT_NE(hit.cached, nullptr);
  EXPECT_EQ(hit.cached.get(), first.body.buffer.get());
  const Buffer* stored = hit.cached.get();
  const Response ranged = asset_worker_stage(*state, hit);
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body.buffer.get(), stored);
  EXPECT_EQ(ranged.body.offset, 1000u);
  EXPECT_EQ(ranged.body.length, 1000u);
  EXPECT_EQ(ranged.body.view(), first.body.view().substr(1000, 1000));
}

// Replacing the entry may drop the last reference to a large track; the event-loop thread probes the cache
// on every music request, so the memory is given back only after the lock is released.
TEST_F(AssetScheme, TheReplacedTrackIsFreedAfterUnlocking) {
  int lock_was_free = -1;
  SharedBuffer old(Buffer::allocate(5).release(), [&](const Buffer* buffer) {
    // Asked from another thread: try_lock by the thread that holds the mutex would be undefined.
    std::thread([&] {
      lock_was_free = state->bgm_cache.mutex.try_lock() ? 1 : 0;
      if (lock_was_free) state->bgm_cache.mutex.unlock();
    }).join();
    delete buffer;
  });
  state->bgm_cache.entry.emplace("pack30/bgm/old.enc", std::move(old));
  write_file(in_data("pack30/bgm/new.enc"), "new track");
  EXPECT_EQ(get("/pack30/bgm/new.enc").status, 200);
  EXPECT_EQ(lock_was_free, 1) << "the replaced track was freed while the cache was locked";
  EXPECT_EQ(state->bgm_cache.entry->first, "pack30/bgm/new.enc");
}

// A sparse file of size bytes that starts with head.
void sparse_file(const std::filesystem::path& path, std::string_view head, std::uint64_t size) {
  write_file(path, head);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

std::string read_all(const FileStream& stream, std::error_code& error) {
  std::string out;
  std::uint8_t chunk[65536];
  for (;;) {
    const auto n = read_stream(stream, out.size(), chunk, sizeof chunk);
    error = n ? std::error_code() : n.code();
    if (!n || n.value() == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk), n.value());
  }
}

// A range is read alone; an answer longer than the stream limit is left in the file, read as it is sent,
// and a file that shrinks meanwhile fails the stream rather than ending it as if complete.
TEST_F(AssetScheme, LongAnswersStreamFromTheFileAndRangesReadOnlyTheirBytes) {
  constexpr std::uint64_t kSize = kStreamAnswersAbove + 4096;
  const auto path = in_data("pack30/map/big.enc");
  sparse_file(path, "\x89PNG", kSize);
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(kSize - 4)), 4);
    ::close(fd);
  }

  const Response ranged = get("/pack30/map/big.enc", "bytes=-10");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.headers.at(0).second, "image/png") << "the type still comes from the first bytes";
  EXPECT_FALSE(ranged.stream);
  EXPECT_EQ(ranged.body.view(), std::string(6, '\0') + "tail");
  EXPECT_EQ(ranged.body.buffer->size(), 10u) << "only the range is held";

  const Response whole = get("/pack30/map/big.enc");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.headers.at(2),
            (std::pair<std::string, std::string>{"Content-Length", std::to_string(kSize)}));
  ASSERT_TRUE(whole.stream);
  EXPECT_EQ(whole.body.size(), 0u);
  EXPECT_EQ(whole.body_length(), kSize);
  EXPECT_EQ(whole.stream->offset, 0u);
  std::error_code error;
  const std::string streamed = read_all(*whole.stream, error);
  EXPECT_FALSE(error) << error.message();
  ASSERT_EQ(streamed.size(), kSize);
  EXPECT_TRUE(streamed.starts_with("\x89PNG"));
  EXPECT_TRUE(streamed.ends_with("tail"));

  const Response from_one = get("/pack30/map/big.enc", "bytes=1-");
  ASSERT_TRUE(from_one.stream);
  EXPECT_EQ(from_one.stream->offset, 1u);
  EXPECT_EQ(from_one.stream->length, kSize - 1);

  // The file shrinks below what the answer promised.
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  EXPECT_EQ(read_all(*whole.stream, error).size(), 0u) << "the first read already runs past the new end";
  EXPECT_EQ(error, file_shrank());

  // Replaced by another file under the same name: the stream still reads the file it opened.
  std::filesystem::remove(path);
  write_file(path, "another file");
  std::uint8_t first[4];
  const auto read = read_stream(*whole.stream, 0, first, sizeof first);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), 4u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(first), 4), "\x89PNG");
}

// Tracks above the cache limit stay out of the music cache: each request reads its own range.
TEST_F(AssetScheme, TracksAboveTheCacheLimitAreReadPerRequest) {
  write_file(in_data("pack30/bgm/small.enc"), "small track");
  EXPECT_EQ(get("/pack30/bgm/small.enc").status, 200);
  sparse_file(in_data("pack30/bgm/long.enc"), std::string("RIFF\0\0\0\0WAVE", 12), kMusicCacheLimit + 1);

  const Response r = get("/pack30/bgm/long.enc", "bytes=8-11");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers.at(0).second, "audio/wav");
  EXPECT_EQ(r.body.view(), "WAVE");
  EXPECT_EQ(state->bgm_cache.entry->first, "pack30/bgm/small.enc") << "the long track left the entry alone";
  std::filesystem::remove(in_data("pack30/bgm/long.enc"));
  EXPECT_EQ(get("/pack30/bgm/long.enc", "bytes=8-11").status, 404);
}

}  // namespace
}  // namespace kelvarin
