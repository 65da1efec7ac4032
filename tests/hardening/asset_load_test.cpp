// Many qzasset requests at once: request stages on one thread as the event loop runs them, worker stages on
// a pool, and every answer checked against an expectation worked out from the files themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <random>
#include <semaphore>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/asset_scheme.h"
#include "temp_tree.h"
#include "worker_pool.h"

namespace kelvarin {
namespace {

using namespace std::string_literals;
using hardening::pattern_bytes;
using hardening::TempTree;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Expected {
  int status;
  Headers headers;
  std::string body;
};

struct Request {
  std::string url;
  std::optional<std::string> range;
  Expected expected;
};

constexpr const char* kRoots[] = {"data", "data/files", "install", "dev"};

struct Asset {
  std::string bytes;
  std::string type;
};

Expected whole(const Asset& asset) {
  return {200,
          {{"Content-Type", asset.type},
           {"Accept-Ranges", "bytes"},
           {"Content-Length", std::to_string(asset.bytes.size())},
           {"Access-Control-Allow-Origin", "*"},
           {"Cache-Control", "public, max-age=31536000"}},
          asset.bytes};
}

Expected part(const Asset& asset, std::size_t first, std::size_t last) {
  const std::size_t total = asset.bytes.size();
  return {206,
          {{"Content-Type", asset.type},
           {"Accept-Ranges", "bytes"},
           {"Content-Range",
            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total)},
           {"Content-Length", std::to_string(last - first + 1)},
           {"Access-Control-Allow-Origin", "*"}},
          asset.bytes.substr(first, last - first + 1)};
}

// A Range value and the answer it must get, drawn so that every form of the header turns up.
std::pair<std::string, Expected> ranged(const Asset& asset, std::mt19937& rng) {
  const std::size_t total = asset.bytes.size();
  const std::size_t a = rng() % total;
  const std::size_t b = a + rng() % (total - a);
  const auto n = [](std::size_t v) { return std::to_string(v); };
  switch (rng() % 8) {
    case 0:
      return {"bytes=" + n(a) + "-" + n(b), part(asset, a, b)};
    case 1:
      return {"bytes=" + n(a) + "-", part(asset, a, total - 1)};
    case 2: {
      const std::size_t k = 1 + rng() % (total + 100);
      return {"bytes=-" + n(k), part(asset, k >= total ? 0 : total - k, total - 1)};
    }
    case 3:
      return {"bytes=" + n(a) + "-" + n(total + rng() % 1000), part(asset, a, total - 1)};
    case 4:
      return {"bytes=+" + n(a) + "-+" + n(b), part(asset, a, b)};
    case 5:
      return {a < b ? "bytes=" + n(b) + "-" + n(a) : "bytes=" + n(total) + "-", whole(asset)};
    case 6:
      return {"bytes=0-1," + n(a) + "-" + n(b), whole(asset)};
    default:
      return {"bytes=-0", whole(asset)};
  }
}

class AssetLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint32_t seed = 1;
    for (int k = 0; k < 48; ++k) {
      const std::string rel =
          "pack" + std::string(k % 2 ? "60" : "30") + "/img/i" + std::to_string(k) + ".png";
      const std::size_t size = 16 + (k * 7919) % (192 * 1024);
      std::string bytes = k % 3 ? "\x89PNG\r\n\x1a\n"s : "RIFF\x10\0\0\0WEBPVP8 "s;
      bytes += pattern_bytes(size, seed++);
      add(rel, bytes, k % 3 ? "image/png" : "image/webp", k % 4);
    }
    for (int k = 0; k < 6; ++k) {
      const std::string rel = "pack30/bgm/t" + std::to_string(k) + ".enc";
      std::string bytes = k % 2 ? "RIFF\0\0\0\0WAVE"s : "ID3\x04"s;
      bytes += pattern_bytes(200 * 1024 + k * 77777, seed++);
      add(rel, bytes, k % 2 ? "audio/wav" : "audio/mpeg", (k + 1) % 4);
    }
    for (int k = 0; k < 8; ++k) {
      const std::string rel = "pack60/data/b_" + std::to_string(250 + k) + ".enc";
      add(rel, R"({"maps":[)" + std::string(1000 * k, ' ') + "]}", "application/json; charset=utf-8", k % 4);
    }
    state = make_app_state(tree.at("data"), tree.at("install"), tree.at("dev"));
  }

  // Writes the asset under root kRoots[root], and a decoy under every later root: the first root wins.
  void add(const std::string& rel, const std::string& bytes, const std::string& type, int root) {
    tree.write(std::string(kRoots[root]) + "/" + rel, bytes);
    for (int later = root + 1; later < 4; ++later)
      tree.write(std::string(kRoots[later]) + "/" + rel, "decoy");
    assets[rel] = {bytes, type};
    names.push_back(rel);
  }

  std::vector<Request> draw_requests(int count, std::mt19937& rng) const {
    const std::string is_a_directory = std::system_category().message(EISDIR);
    std::vector<std::string> music;
    for (const auto& name : names) {
      if (name.find("/bgm/") != std::string::npos) music.push_back(name);
    }
    std::vector<Request> requests;
    for (int i = 0; i < count; ++i) {
      Request r;
      std::string rel;
      const unsigned kind = rng() % 20;
      if (kind < 7) {  // an image or document, whole
        rel = names[rng() % names.size()];
        r.expected = whole(assets.at(rel));
      } else if (kind < 9) {  // an image or document, ranged
        rel = names[rng() % names.size()];
        std::tie(r.range, r.expected) = ranged(assets.at(rel), rng);
      } else if (kind < 15) {  // music, ranged as the audio element asks
        rel = music[rng() % music.size()];
        std::tie(r.range, r.expected) = ranged(assets.at(rel), rng);
      } else if (kind < 16) {  // music, whole
        rel = music[rng() % music.size()];
        r.expected = whole(assets.at(rel));
      } else if (kind < 18) {  // missing, in image and music directories alike
        rel = (rng() % 2 ? "pack30/img/missing" : "pack30/bgm/missing") + std::to_string(rng() % 50) + ".enc";
        r.expected = {404, {}, "Not Found"};
      } else {  // directories, the first root itself included
        const char* dirs[] = {"pack30/img", "pack60/data/", "pack30/bgm", ""};
        rel = dirs[rng() % 4];
        r.expected = {500, {}, is_a_directory};
      }
      // A range on a failure changes nothing.
      if (r.expected.status >= 400 && rng() % 2) r.range = "bytes=0-10";
      r.url = std::string(1 + rng() % 3, '/') + rel;
      requests.push_back(std::move(r));
    }
    return requests;
  }

  TempTree tree;
  std::unique_ptr<AppState> state;
  std::map<std::string, Asset> assets;
  std::vector<std::string> names;
};

std::string mismatch(const Request& request, const Response& got) {
  const Expected& want = request.expected;
  std::string why;
  if (got.status != want.status) why += " status " + std::to_string(got.status);
  if (got.headers != want.headers) why += " headers";
  if (got.body.view() != want.body) why += " body (" + std::to_string(got.body.size()) + " bytes)";
  if (why.empty()) return why;
  return request.url + " range '" + request.range.value_or("") + "':" + why;
}

TEST_F(AssetLoad, ThousandMixedRequestsOnAPoolAllAnsweredExactly) {
  std::mt19937 rng(20240613);
  const std::vector<Request> requests = draw_requests(1000, rng);
  std::vector<Response> answers(requests.size());
  std::atomic<int> answered{0};
  // At most two dozen requests in flight, as a web view keeps them: later request stages then meet the
  // music cache filled by earlier worker stages.
  std::counting_semaphore<24> in_flight(24);
  {
    hardening::WorkerPool pool(12);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      in_flight.acquire();
      AssetJob job = asset_request_stage(*state, requests[i].url, requests[i].range);
      pool.submit([&, i, job = std::move(job)]() mutable {
        answers[i] = asset_worker_stage(*state, std::move(job));
        ++answered;
        in_flight.release();
      });
    }
  }
  ASSERT_EQ(answered.load(), 1000) << "requests lost";
  int wrong = 0;
  std::map<int, int> by_status;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    ++by_status[answers[i].status];
    if (const std::string why = mismatch(requests[i], answers[i]); !why.empty()) {
      if (++wrong <= 10) ADD_FAILURE() << why;
    }
  }
  EXPECT_EQ(wrong, 0);
  for (const int status : {200, 206, 404, 500}) {
    EXPECT_GT(by_status[status], 0) << "no " << status << " among the requests";
    RecordProperty("status_" + std::to_string(status), by_status[status]);
  }
}

// Tracks of one size, so that bytes of the wrong track cannot hide behind a length check: threads keep
// asking for different tracks, every disk read replaces the cache entry, and no answer may hold another
// track's bytes.
TEST_F(AssetLoad, MusicCacheUnderReplacementNeverServesAnotherTrack) {
  std::map<std::string, std::string> tracks;
  for (int k = 0; k < 5; ++k) {
    const std::string rel = "pack60/bgm/same" + std::to_string(k) + ".enc";
    tracks[rel] = "RIFF\0\0\0\0WAVE"s + pattern_bytes(96 * 1024, 1000 + k);
    tree.write(std::string(kRoots[k % 4]) + "/" + rel, tracks[rel]);
  }
  std::vector<std::string> paths;
  for (const auto& [rel, bytes] : tracks) paths.push_back(rel);

  std::atomic<int> wrong{0}, hits{0}, reads{0};
  {
    hardening::WorkerPool pool(12);
    for (int t = 0; t < 16; ++t) {
      pool.submit([&, t] {
        std::mt19937 rng(static_cast<std::uint32_t>(t));
        for (int i = 0; i < 150; ++i) {
          // Mostly the same track a few times in a row, as a playing element asks, then another.
          const std::size_t pick =
              static_cast<std::size_t>(i / 4) + (rng() % 2) * static_cast<std::size_t>(t);
          const std::string& rel = paths[pick % paths.size()];
          const std::string& bytes = tracks[rel];
          const std::size_t first = rng() % bytes.size();
          const std::size_t last = first + rng() % (bytes.size() - first);
          const std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
          AssetJob job = asset_request_stage(*state, "/" + rel, range);
          ++(job.cached ? hits : reads);
          const Response r = asset_worker_stage(*state, std::move(job));
          if (r.status != 206 || r.body.view() != std::string_view(bytes).substr(first, last - first + 1)) {
            if (++wrong <= 10) ADD_FAILURE() << rel << " " << range << ": status " << r.status;
          }
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits.load(), 0) << "the cache was never hit";
  EXPECT_GT(reads.load(), 0);
  std::lock_guard lock(state->bgm_cache.mutex);
  ASSERT_TRUE(state->bgm_cache.entry);
  EXPECT_EQ(state->bgm_cache.entry->second->view(), tracks.at(state->bgm_cache.entry->first));
  RecordProperty("cache_hits", hits.load());
  RecordProperty("disk_reads", reads.load());
}

}  // namespace
}  // namespace kelvarin
