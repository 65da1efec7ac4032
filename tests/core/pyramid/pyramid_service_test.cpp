/*
 * Runs PyramidService from end to end on real PNG and WebP files in a temporary folder. A test
 * writes images under pack/, asks with request(), which answers in JSON that the pyramid is
 * building, ready or none, then fetches tiles by path and compares them with a reference pyramid
 * computed the plain way. Builds go on in the background, so wait_idle() has to come before a
 * check of the final build count or of the files left behind. The cache folder outlives a service
 * object, and a second service over the same folder stands for a restart.
 */
#include "core/pyramid/pyramid_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "image_fixtures.h"
#include "core/pyramid/pyramid_geometry.h"
#include "core/pyramid/tile_codec.h"
#include "core/pyramid/tile_store.h"
#include "test_support.h"

namespace kelvarin::pyramid {
namespace {

using kelvarin::testing::Pixels;
using kelvarin::testing::TempDir;
namespace fs = std::filesystem;

// Bounds the waits for a tile and for a prefetch to start, so a lost answer becomes a failure
// instead of a hang.
constexpr auto kWait = std::chrono::seconds(30);

// The JSON reply of request(), flattened. Fields that a state does not carry keep their empty or
// zero value: reason is filled only for none, levels_ready only for building.
struct Answer {
  std::string state, key, reason;
  std::uint32_t width = 0, height = 0, tile_size = 0, levels = 0, levels_ready = 0;
};

// Every string is copied out, since the views simdjson returns point into the parser's memory,
// which goes when this function returns. A missing field makes the conversion throw, which fails
// the test.
Answer parse_answer(const std::string& text) {
  simdjson::dom::parser parser;
  const simdjson::dom::element root = parser.parse(text);
  Answer answer;
  answer.state = std::string(std::string_view(root["state"]));
  answer.width = static_cast<std::uint32_t>(std::uint64_t(root["width"]));
  answer.height = static_cast<std::uint32_t>(std::uint64_t(root["height"]));
  // A none reply is read no further than its size and reason; key, tile size and levels stay
  // unset, so such an answer cannot be used to form a tile path.
  if (answer.state == "none") {
    answer.reason = std::string(std::string_view(root["reason"]));
    return answer;
  }
  answer.key = std::string(std::string_view(root["key"]));
  answer.tile_size = static_cast<std::uint32_t>(std::uint64_t(root["tileSize"]));
  answer.levels = static_cast<std::uint32_t>(std::uint64_t(root["levels"]));
  EXPECT_EQ(std::string_view(root["format"]), "webp");
  EXPECT_EQ(std::string_view(root["tileUrl"]), "qztile://localhost/" + answer.key + "/{level}/{column}_{row}.webp");
  if (answer.state == "building") answer.levels_ready = static_cast<std::uint32_t>(std::uint64_t(root["levelsReady"]));
  return answer;
}

// A pack root with images, and a service over it with a small threshold and small tiles.
class PyramidServiceTest : public ::testing::Test {
 protected:
  // Returns a fresh copy with the same cache folder each time, so a test can change one setting,
  // or make several services in turn that find each other's tiles.
  PyramidOptions options() const {
    PyramidOptions o;
    o.cache_dir = root_.path() / "cache" / "tiles";
    o.tile_size = 16;
    o.min_pixels = 1000;
    o.build_threads = 3;
    o.keep_budget = 4096;  // small, so the builds take the second pass too
    return o;
  }
  // The opener captures the fixture, so a service must not outlive it; those held in a test body
  // are gone before the fixture is. It goes to the disk on each call and so sees an image that a
  // test has replaced.
  std::unique_ptr<PyramidService> make_service(PyramidOptions o) {
    return std::make_unique<PyramidService>(std::move(o), [this](std::string_view rel) {
      return kelvarin::testing::open_image_file(root_.path() / "pack" / rel);
    });
  }
  fs::path image_path(std::string_view rel) const { return root_.path() / "pack" / rel; }

  // The tile's answer, waited for.
  Response fetch(PyramidService& service, const std::string& path) {
    // Turns the callback of serve_tile into a blocking call, whichever thread the answer comes
    // from.
    std::promise<Response> promise;
    auto future = promise.get_future();
    service.serve_tile(path, [&promise](Response response) { promise.set_value(std::move(response)); });
    if (future.wait_for(kWait) != std::future_status::ready) {
      ADD_FAILURE() << "no answer for " << path << " within 30 s";
      // Status 0 equals none of the statuses the tests expect, so the caller's own check fails as
      // well.
      return {0, {}, {}};
    }
    return future.get();
  }

  // The column comes before the row, as parse_tile_path reads them: level 0, column 3, row 1 ends
  // in /0/3_1.webp.
  static std::string tile_path(const Answer& a, std::uint32_t level, std::uint32_t column, std::uint32_t row) {
    return "/" + a.key + "/" + std::to_string(level) + "/" + std::to_string(column) + "_" + std::to_string(row) +
           ".webp";
  }

  // Every tile of every level equals the reference pyramid's pixels under it.
  void expect_pyramid_of(PyramidService& service, const Answer& a, const Pixels& image) {
    // Laid out from the source image's own size, so a wrong size in the service's answer cannot
    // hide behind a geometry derived from it.
    const Geometry g = make_geometry(image.width, image.height, a.tile_size);
    ASSERT_EQ(a.levels, g.levels);
    Pixels level = image;
    // Each reference level is halved from the one before it, not from the full image, because
    // rounding at every step gives other values than a single average over a larger block.
    for (std::uint32_t k = 0; k < g.levels; ++k, level = kelvarin::testing::half_size(level)) {
      for (std::uint32_t r = 0; r < g.rows(k); ++r) {
        for (std::uint32_t c = 0; c < g.columns(k); ++c) {
          const Response response = fetch(service, tile_path(a, k, c, r));
          ASSERT_EQ(response.status, 200) << "level " << k << " tile " << c << "_" << r << ": "
                                          << response.body.view();
          // Comparing bytes exactly works only while tiles are encoded without loss. The source's
          // channel count is used, so alpha is compared too when there is one.
          const Pixels tile = kelvarin::testing::decode_webp(response.body.view(), image.channels);
          const TileRect rect = g.tile_rect(k, c, r);
          const Pixels expected = kelvarin::testing::crop(level, rect.x, rect.y, rect.width, rect.height);
          ASSERT_EQ(tile.width, expected.width) << "level " << k << " tile " << c << "_" << r;
          ASSERT_EQ(tile.height, expected.height) << "level " << k << " tile " << c << "_" << r;
          ASSERT_EQ(tile.data, expected.data) << "level " << k << " tile " << c << "_" << r;
        }
      }
    }
  }

  // Asks, waits for the work to end and asks again, so the answer returned is the settled one. The
  // first reply may be ready already when the cache holds the pyramid. It uses EXPECT because
  // gtest's ASSERT macros need a function returning void.
  Answer build(PyramidService& service, const std::string& rel) {
    const Answer first = parse_answer(service.request(rel));
    EXPECT_TRUE(first.state == "building" || first.state == "ready") << first.state;
    service.wait_idle();
    const Answer ready = parse_answer(service.request(rel));
    EXPECT_EQ(ready.state, "ready");
    return ready;
  }

  // Holds pack/ with the images and cache/ with the tiles. gtest makes a new fixture for each
  // test, so this member is shared by the services of one test only.
  TempDir root_;
};

TEST_F(PyramidServiceTest, AnswersNoneForSmallMissingAndUnreadableImages) {
  // 31 * 32 = 992 pixels, just under the min_pixels of 1000.
  kelvarin::testing::write_png(image_path("map/small.png"), kelvarin::testing::pattern_image(31, 32, 3));
  kelvarin::testing::write_file(image_path("map/text.png"), "not an image at all");
  // The eight signature bytes of a PNG with no header after them: recognisable as PNG, but without
  // a size to read.
  kelvarin::testing::write_file(image_path("map/cut.png"), std::string("\x89PNG\r\n\x1a\n", 8));
  // Opening a folder read-only succeeds, so the opener does return a file here; the answer missing
  // has to come from a look at what was opened.
  fs::create_directories(image_path("map/folder.png"));
  auto service = make_service(options());

  const Answer small = parse_answer(service->request("map/small.png"));
  EXPECT_EQ(small.state, "none");
  EXPECT_EQ(small.reason, "small");
  EXPECT_EQ(small.width, 31u);
  EXPECT_EQ(small.height, 32u);
  for (const char* rel : {"map/absent.png", "map/folder.png"}) {
    EXPECT_EQ(parse_answer(service->request(rel)).reason, "missing") << rel;
  }
  for (const char* rel : {"map/text.png", "map/cut.png"}) {
    EXPECT_EQ(parse_answer(service->request(rel)).reason, "unsupported") << rel;
  }
  // Lets any build queued by mistake start and finish, so that the zero below means none was ever
  // asked for.
  service->wait_idle();
  EXPECT_EQ(service->builds_started(), 0u);
  EXPECT_FALSE(fs::exists(options().cache_dir) && !fs::is_empty(options().cache_dir));
}

TEST_F(PyramidServiceTest, BuildsExactTilesForOddSizesAlphaInterlacingAndWebp) {
  // The sizes aim at edges: 77 × 45 leaves a partial last column and row at tile size 16, and the
  // strip of 1001 pixels just passes the threshold and keeps height 1 through all seven of its
  // levels, 1001 down to 16.
  struct Case {
    const char* rel;
    Pixels image;
    bool interlaced;
  };
  const Case cases[] = {
      {"map/odd.png", kelvarin::testing::pattern_image(77, 45, 3), false},
      {"map/alpha.png", kelvarin::testing::pattern_image(40, 33, 4), false},
      {"map/laced.png", kelvarin::testing::pattern_image(50, 21, 3), true},
      {"map/strip.png", kelvarin::testing::pattern_image(1001, 1, 3), false},
      {"map/lossless.webp", kelvarin::testing::pattern_image(35, 64, 3), false},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.rel).ends_with(".webp")) kelvarin::testing::write_webp(image_path(c.rel), c.image);
    else kelvarin::testing::write_png(image_path(c.rel), c.image, c.interlaced);
  }
  auto service = make_service(options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    const Answer a = build(*service, c.rel);
    EXPECT_EQ(a.width, c.image.width);
    EXPECT_EQ(a.height, c.image.height);
    expect_pyramid_of(*service, a, c.image);
  }
}

TEST_F(PyramidServiceTest, AOnePixelImageIsOneTileOfOneLevel) {
  kelvarin::testing::write_png(image_path("map/dot.png"), kelvarin::testing::pattern_image(1, 1, 3));
  auto o = options();
  // With the fixture's threshold of 1000 a single pixel would be answered as small and never
  // built.
  o.min_pixels = 1;
  auto service = make_service(o);
  const Answer a = build(*service, "map/dot.png");
  EXPECT_EQ(a.levels, 1u);
  expect_pyramid_of(*service, a, kelvarin::testing::pattern_image(1, 1, 3));
  // One column past the grid, then one level past the last: both are well formed and carry a known
  // key, yet name no tile.
  EXPECT_EQ(fetch(*service, tile_path(a, 0, 1, 0)).status, 404);
  EXPECT_EQ(fetch(*service, tile_path(a, 1, 0, 0)).status, 404);
}

TEST_F(PyramidServiceTest, ADamagedImageFailsOnceAndItsTilesAnswerWithTheError) {
  kelvarin::testing::write_png(image_path("map/cut.png"), kelvarin::testing::pattern_image(300, 200, 3));
  std::string bytes = kelvarin::testing::read_whole(image_path("map/cut.png"));
  // Half of the file keeps the header, so the size is known and a build is accepted; the pixel
  // data then ends early, and the fault shows only while rows are decoded.
  kelvarin::testing::write_file(image_path("map/cut.png"), bytes.substr(0, bytes.size() / 2));
  auto service = make_service(options());
  const Answer a = parse_answer(service->request("map/cut.png"));
  ASSERT_EQ(a.state, "building");
  // Sent while the build is pending, so this request is parked until the build gives it an
  // outcome.
  const Response parked = fetch(*service, tile_path(a, 0, 0, 0));
  service->wait_idle();
  const Answer failed = parse_answer(service->request("map/cut.png"));
  EXPECT_EQ(failed.state, "none");
  EXPECT_EQ(failed.reason, "failed");
  EXPECT_EQ(failed.width, 300u);
  // The first pass meets the cut before it writes anything: the waiting request gets the error.
  EXPECT_EQ(parked.status, 500);
  EXPECT_NE(parked.body.view().find("the image could not be read"), std::string_view::npos) << parked.body.view();
  // A tile nobody waited for also gets the error: the key is known and its build has failed, which
  // differs from the 404 of an unknown key.
  EXPECT_EQ(fetch(*service, tile_path(a, 0, 1, 0)).status, 500);
  // Asking again does not start the same failing build over.
  (void)service->request("map/cut.png");
  service->wait_idle();
  // Three requests and two tile fetches, still one build: the failure is remembered for this
  // image.
  EXPECT_EQ(service->builds_started(), 1u);
  EXPECT_FALSE(fs::exists(options().cache_dir / a.key / "index.json"));
}

TEST_F(PyramidServiceTest, UnknownKeysAndMalformedPathsAreNotFound) {
  auto service = make_service(options());
  // The first path is well formed but its key belongs to nothing; the second does not parse as a
  // tile path at all.
  EXPECT_EQ(fetch(*service, "/0123456789abcdef/0/0_0.webp").status, 404);
  EXPECT_EQ(fetch(*service, "/../../etc/passwd").status, 404);
}

TEST_F(PyramidServiceTest, ConcurrentRequestsForATileBeingBuiltWaitForOneBuild) {
  // Big enough that the requests arrive long before the build reaches the finest level.
  const Pixels image = kelvarin::testing::pattern_image(1500, 1300, 3);
  kelvarin::testing::write_png(image_path("map/big.png"), image);
  auto o = options();
  o.tile_size = 64;
  // The bytes of one 64 × 64 RGB tile, far less than the finer levels need.
  o.keep_budget = 64 * 64 * 3;
  auto service = make_service(o);
  const Answer a = parse_answer(service->request("map/big.png"));
  ASSERT_EQ(a.state, "building");
  const Geometry g = make_geometry(image.width, image.height, 64);
  // The last tile of the finest level, column 23 and row 20, only 28 × 20 pixels. Coarser levels
  // come first, so it is among the last to be written.
  const std::string last = tile_path(a, 0, g.columns(0) - 1, g.rows(0) - 1);

  constexpr int kRequests = 12;
  std::vector<std::future<Response>> answers;
  for (int i = 0; i < kRequests; ++i) {
    // launch::async forces a thread for each request; the default policy could defer them and run
    // them one by one in get(). The references stay valid because the futures, declared after
    // service and last, join their threads on destruction.
    answers.push_back(std::async(std::launch::async, [&] { return fetch(*service, last); }));
  }
  // Asking again while it builds neither restarts nor duplicates the build.
  EXPECT_EQ(parse_answer(service->request("map/big.png")).state, "building");
  std::string first_body;
  for (auto& answer : answers) {
    const Response response = answer.get();
    ASSERT_EQ(response.status, 200);
    // Copied, since the view belongs to a response that ends with this pass of the loop.
    if (first_body.empty()) first_body = std::string(response.body.view());
    EXPECT_EQ(response.body.view(), first_body);
  }
  service->wait_idle();
  EXPECT_EQ(service->builds_started(), 1u);
  const TileRect rect = g.tile_rect(0, g.columns(0) - 1, g.rows(0) - 1);
  EXPECT_EQ(kelvarin::testing::decode_webp(first_body, 3).data,
            kelvarin::testing::crop(image, rect.x, rect.y, rect.width, rect.height).data);
}

TEST_F(PyramidServiceTest, CoarseLevelsAreWrittenFirst) {
  kelvarin::testing::write_png(image_path("map/big.png"), kelvarin::testing::pattern_image(1500, 1300, 3));
  auto o = options();
  o.tile_size = 64;
  // As raw RGB, levels 2 to 5 come to 486,462 bytes, under the 600,000 allowed here, while level 1
  // alone takes 750 * 650 * 3 = 1,462,500.
  o.keep_budget = 200 * 1000 * 3;  // levels 2 and coarser fit: a first pass writes them, a second 1 and 0
  auto service = make_service(o);
  const Answer a = parse_answer(service->request("map/big.png"));
  ASSERT_EQ(a.state, "building");
  // The whole map's single tile answers while the finest level is still being written.
  EXPECT_EQ(fetch(*service, tile_path(a, a.levels - 1, 0, 0)).status, 200);
  const Answer during = parse_answer(service->request("map/big.png"));
  ASSERT_EQ(during.state, "building");
  EXPECT_GE(during.levels_ready, 1u);
  service->wait_idle();

  // Each coarser level's files were all written before any of a finer level's (levels 1 and 0 come
  // from the same pass, band by band).
  const Geometry g = make_geometry(1500, 1300, 64);
  // Starting at the opposite extremes lets the first file of a level set both its earliest and its
  // latest time.
  std::vector<fs::file_time_type> first(g.levels, fs::file_time_type::max());
  std::vector<fs::file_time_type> last(g.levels, fs::file_time_type::min());
  for (std::uint32_t k = 0; k < g.levels; ++k) {
    for (const auto& file : fs::directory_iterator(o.cache_dir / a.key / std::to_string(k))) {
      first[k] = std::min(first[k], file.last_write_time());
      last[k] = std::max(last[k], file.last_write_time());
    }
  }
  // Stops at level 2, as levels 1 and 0 interleave. The comparison allows equal times, because
  // files written in quick succession can share a timestamp.
  for (std::uint32_t coarse = g.levels - 1; coarse >= 2; --coarse) {
    for (std::uint32_t fine = 0; fine < coarse; ++fine) {
      EXPECT_LE(last[coarse], first[fine]) << "level " << coarse << " before level " << fine;
    }
  }
}

TEST_F(PyramidServiceTest, AChangedImageGetsANewPyramid) {
  kelvarin::testing::write_png(image_path("map/m.png"), kelvarin::testing::pattern_image(70, 40, 3, 1));
  auto service = make_service(options());
  const Answer before = build(*service, "map/m.png");

  const Pixels changed = kelvarin::testing::pattern_image(70, 40, 3, 2);
  kelvarin::testing::write_png(image_path("map/m.png"), changed);
  // Both versions have the same dimensions and may be written within one tick of the file clock,
  // so the time is moved ahead to make the change certain to show.
  fs::last_write_time(image_path("map/m.png"), fs::file_time_type::clock::now() + std::chrono::seconds(5));
  const Answer after = build(*service, "map/m.png");
  EXPECT_NE(after.key, before.key);
  expect_pyramid_of(*service, after, changed);
  EXPECT_EQ(service->builds_started(), 2u);
}

TEST_F(PyramidServiceTest, ADamagedTileIsRebuiltAndNeverServed) {
  const Pixels image = kelvarin::testing::pattern_image(70, 40, 3);
  kelvarin::testing::write_png(image_path("map/m.png"), image);
  auto service = make_service(options());
  const Answer a = build(*service, "map/m.png");
  const fs::path tile = options().cache_dir / a.key / "0" / "1_1.webp";
  std::string bytes = kelvarin::testing::read_whole(tile);
  // Flips one bit in the middle and keeps the length, so only a check of the content can notice
  // the damage.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  kelvarin::testing::write_file(tile, bytes);

  expect_pyramid_of(*service, a, image);  // the damaged one answered from the rebuild
  // The first build and one rebuild: fetching all the tiles sets off no further build once the
  // damaged one is replaced.
  EXPECT_EQ(service->builds_started(), 2u);
}

TEST_F(PyramidServiceTest, APyramidOnDiskIsUsedAfterARestartUnlessItsIndexIsDamaged) {
  const Pixels image = kelvarin::testing::pattern_image(70, 40, 3);
  kelvarin::testing::write_png(image_path("map/m.png"), image);
  Answer a;
  {
    // The service is destroyed at the end of each block, so the next one knows only what is on
    // disk.
    auto service = make_service(options());
    a = build(*service, "map/m.png");
  }
  {
    auto service = make_service(options());
    EXPECT_EQ(parse_answer(service->request("map/m.png")).state, "ready");
    expect_pyramid_of(*service, a, image);
    // Every tile was served, yet nothing was built, so all of them came from the cache folder.
    EXPECT_EQ(service->builds_started(), 0u);
  }
  {
    // After a restart, tiles asked for by key alone: served while the image is that version, not after
    // it changed (a rebuild would put the new image under the old key).
    auto service = make_service(options());
    EXPECT_EQ(fetch(*service, tile_path(a, 0, 0, 0)).status, 200);
  }
  {
    const auto then = fs::last_write_time(image_path("map/m.png"));
    // Only the time changes, not a byte of the image; that is enough for the old key to stop
    // standing for it.
    fs::last_write_time(image_path("map/m.png"), then + std::chrono::seconds(3));
    auto service = make_service(options());
    EXPECT_EQ(fetch(*service, tile_path(a, 0, 0, 0)).status, 404);
    // Put back so that the image matches the old key again for the damaged index below.
    fs::last_write_time(image_path("map/m.png"), then);
  }
  // JSON cut off after its first name. The tiles are still there, but without a readable index the
  // pyramid counts as absent and is built again.
  kelvarin::testing::write_file(options().cache_dir / a.key / "index.json", "{\"relPath\":");
  auto service = make_service(options());
  EXPECT_EQ(parse_answer(service->request("map/m.png")).state, "building");
  service->wait_idle();
  expect_pyramid_of(*service, a, image);
  EXPECT_EQ(service->builds_started(), 1u);
}

TEST_F(PyramidServiceTest, AForgedIndexSizesNothingAndIsNotServed) {
  const Pixels image = kelvarin::testing::pattern_image(70, 40, 3);
  kelvarin::testing::write_png(image_path("map/m.png"), image);
  Answer a;
  {
    auto service = make_service(options());
    a = build(*service, "map/m.png");
  }
  const TileStore store(options().cache_dir);
  // Supplies the true source record, so each forged index names a real, unchanged image and lies
  // only about size or tile size.
  const auto record = store.read_index(a.key);
  ASSERT_TRUE(record);
  const struct {
    const char* what;
    std::uint32_t width, height, tile_size;
  } cases[] = {
      {"4294967295 × 4294967295", UINT32_MAX, UINT32_MAX, 16},
      {"90000 × 90000 at tile size 1", 90000, 90000, 1},
      {"the image's size at tile size 1", 70, 40, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid trailer and the key its fields name: only the image it names can tell it is forged.
    const std::string key = cache_key(record->source, c.tile_size);
    // For the first case the tile size is the fixture's own 16, so the key equals that of the
    // genuine pyramid and its index is overwritten. The other two use tile size 1 and land under
    // keys of their own.
    ASSERT_TRUE(store.write_index(key, {record->source, make_geometry(c.width, c.height, c.tile_size), 1}).ok());
    auto service = make_service(options());
    // Filled only so that tile_path can be used, which reads nothing but the key.
    const Answer forged{"ready", key, "", c.width, c.height, c.tile_size};
    // Tile 1000_1000 lies inside the first two forged grids, so trusting the index would accept
    // it.
    EXPECT_EQ(fetch(*service, tile_path(forged, 0, 1000, 1000)).status, 404);
    // Tile 0_0 is inside every forged grid, so a range check alone could not refuse it.
    EXPECT_EQ(fetch(*service, tile_path(forged, 0, 0, 0)).status, 404);
    EXPECT_EQ(service->builds_started(), 0u);
    // The image's own pyramid is rebuilt where it was overwritten and served as ever.
    const Answer asked = parse_answer(service->request("map/m.png"));
    // The state of asked is left unchecked because it depends on the case: the index was
    // overwritten in the first and left alone in the others.
    service->wait_idle();
    expect_pyramid_of(*service, asked, image);
  }
}

// Level 0 of noise whose 2 × 2 blocks average to flat grey: its tiles are large, every coarser one tiny.
Pixels noise_over_flat(std::uint32_t side) {
  // side must be even, since the loops below fill whole 2 × 2 blocks and an odd side would write
  // past the last row.
  Pixels image{side, side, 3, std::vector<std::uint8_t>(std::size_t{side} * side * 3)};
  std::uint32_t state = 12345;
  for (std::uint32_t by = 0; by < side; by += 2) {
    for (std::uint32_t bx = 0; bx < side; bx += 2) {
      // A linear congruential step that relies on unsigned wrap-around. The fixed start gives the
      // same noise on every run, and the byte is taken from the higher bits because the low ones
      // repeat quickly.
      state = state * 1103515245u + 12345u;
      const auto v = static_cast<std::uint8_t>(state >> 16);
      for (std::uint32_t y = by; y < by + 2; ++y) {
        for (std::uint32_t x = bx; x < bx + 2; ++x) {
          // Each block holds v twice and 255 - v twice, so its sum is 510 whatever v is, and (510
          // + 2) / 4 = 128. With v = 200 the block is 200, 55, 55, 200. Level 1 is therefore flat,
          // and so is every level above it.
          const std::uint8_t p = (x + y) % 2 == 0 ? v : static_cast<std::uint8_t>(255 - v);
          std::fill_n(image.data.data() + (std::size_t{y} * side + x) * 3, 3, p);
        }
      }
    }
  }
  return image;
}

TEST_F(PyramidServiceTest, AFailedBuildLeavesNoFilesAndStaleTemporariesGoAtStart) {
  kelvarin::testing::write_png(image_path("map/noise.png"), noise_over_flat(64));
  {
    // A disk that takes the small coarse tiles, then no more: writes beyond 400 bytes fail (EFBIG).
    auto service = make_service(options());
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // write returns EFBIG and the build can fail in the ordinary way.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 400;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Answer a = parse_answer(service->request("map/noise.png"));
    // The limit holds for the whole process, so the build must end before it is lifted; the checks
    // wait until after that, so a failing one cannot leave later tests under it.
    service->wait_idle();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_EQ(a.state, "building");
    EXPECT_EQ(parse_answer(service->request("map/noise.png")).reason, "failed");
    EXPECT_FALSE(fs::exists(options().cache_dir / a.key)) << "the coarse tiles it wrote are removed";
  }
  // Temporaries that a killed process left: those of processes that no longer run go at the next start.
  const pid_t child = ::fork();
  // _exit skips exit handlers and stream buffers copied from the parent, so the child cannot print
  // or clean up on its behalf.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Reaps the child. Until then it would remain a zombie, whose process id still counts as
  // existing.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  kelvarin::testing::write_png(image_path("map/m.png"), kelvarin::testing::pattern_image(70, 40, 3));
  Answer a;
  {
    auto service = make_service(options());
    a = build(*service, "map/m.png");
  }
  const fs::path folder = options().cache_dir / a.key / "0";
  // A temporary is named with a leading dot, the final name, then .tmp, the writer's process id, a
  // dash and a number; the id is what ties it to a running or a dead process.
  const fs::path dead = folder / (".0_0.webp.tmp" + std::to_string(child) + "-3");
  const fs::path dead_index = folder.parent_path() / (".index.json.tmp" + std::to_string(child) + "-0");
  // The parent of the test process stands for another process that is still running.
  const fs::path alive = folder / (".0_1.webp.tmp" + std::to_string(::getppid()) + "-0");
  for (const fs::path& path : {dead, dead_index, alive}) kelvarin::testing::write_file(path, "partial");
  const fs::path unfinished = options().cache_dir / "0123456789abcdef";  // a build killed half-way: no index
  // The tile gets a proper trailer, so it is the lack of an index, not damage, that condemns the
  // folder.
  kelvarin::testing::write_file(unfinished / "0" / "0_0.webp", with_trailer("tile", kTileMagic));
  auto service = make_service(options());
  EXPECT_EQ(parse_answer(service->request("map/m.png")).state, "ready");
  service->wait_idle();
  // The finished pyramid beside the stale files survives the cleaning and needs no build.
  EXPECT_EQ(service->builds_started(), 0u);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(dead_index));
  EXPECT_TRUE(fs::exists(alive)) << "its process may still be writing it";
  EXPECT_FALSE(fs::exists(unfinished)) << "removed before any build";
}

TEST_F(PyramidServiceTest, ACacheOverItsBoundDropsTheLeastRecentlyAskedPyramids) {
  for (int i = 0; i < 3; ++i) {
    // The seed differs per image, so the three pyramids differ in content although their sizes
    // match.
    kelvarin::testing::write_png(image_path("map/" + std::to_string(i) + ".png"),
                                 kelvarin::testing::pattern_image(120, 90, 3, static_cast<std::uint32_t>(i)));
  }
  auto o = options();
  o.max_cache_bytes = 1;  // only the pyramid just built stays
  auto service = make_service(o);
  std::vector<Answer> built;
  // One after another, each waited for, so the order in which they were asked for is certain when
  // the cache is trimmed.
  for (int i = 0; i < 3; ++i) built.push_back(build(*service, "map/" + std::to_string(i) + ".png"));
  EXPECT_FALSE(fs::exists(o.cache_dir / built[0].key));
  EXPECT_FALSE(fs::exists(o.cache_dir / built[1].key));
  EXPECT_TRUE(fs::exists(o.cache_dir / built[2].key / "index.json"));
  // An evicted pyramid is built again when it is asked for.
  EXPECT_EQ(parse_answer(service->request("map/0.png")).state, "building");
  service->wait_idle();
  // built[0] still fits, because the image did not change and the rebuilt pyramid gets the same
  // key.
  expect_pyramid_of(*service, built[0], kelvarin::testing::pattern_image(120, 90, 3, 0));
}

TEST_F(PyramidServiceTest, PrefetchedImagesAreBuiltAfterTheAskedOne) {
  for (const char* rel : {"map/a.png", "map/b.png", "map/c.png"}) {
    kelvarin::testing::write_png(image_path(rel), kelvarin::testing::pattern_image(64, 64, 3));
  }
  // 16 pixels, below the threshold, so as a prefetch it must be passed over.
  kelvarin::testing::write_png(image_path("map/tiny.png"), kelvarin::testing::pattern_image(4, 4, 3));
  auto service = make_service(options());
  (void)service->request("map/a.png", {"map/b.png", "map/c.png", "map/tiny.png", "map/absent.png", "map/a.png"});
  service->wait_idle();
  // Only a, b and c count: the tiny image, the absent one and the repeat of the asked one add no
  // build.
  EXPECT_EQ(service->builds_started(), 3u);
  for (const char* rel : {"map/a.png", "map/b.png", "map/c.png"}) {
    EXPECT_EQ(parse_answer(service->request(rel)).state, "ready") << rel;
  }
}

TEST_F(PyramidServiceTest, APrefetchInProgressGivesWayToAnOpenedMap) {
  kelvarin::testing::write_png(image_path("map/next.png"), kelvarin::testing::pattern_image(2400, 2000, 3));
  kelvarin::testing::write_png(image_path("map/open.png"), kelvarin::testing::pattern_image(64, 64, 3));
  kelvarin::testing::write_png(image_path("map/here.png"), kelvarin::testing::pattern_image(40, 40, 3));
  auto o = options();
  o.tile_size = 64;
  // With a single thread the prefetch and the opened map cannot simply run side by side, so the
  // prefetch has to yield.
  o.build_threads = 1;
  auto service = make_service(o);
  (void)service->request("map/here.png", {"map/next.png"});
  // Wait for the prefetch to be under way, then open another map.
  const auto end = std::chrono::steady_clock::now() + kWait;
  // here.png accounts for the first build, so a count of 2 means that next.png has started. The
  // deadline ends the loop if it never does.
  while (service->builds_started() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(service->builds_started(), 2u) << "the prefetch did not start within 30 s";
  const Answer opened = parse_answer(service->request("map/open.png"));
  ASSERT_EQ(opened.state, "building");
  // The opened map's whole-map tile comes while the prefetched map is not done (it would be, had the
  // prefetch run to its end first: 4.8 Mpx on one thread against 4 Kpx).
  EXPECT_EQ(fetch(*service, tile_path(opened, opened.levels - 1, 0, 0)).status, 200);
  // The interrupted prefetch is not lost: asking for it now reports building, and it finishes once
  // the queue is idle.
  EXPECT_EQ(parse_answer(service->request("map/next.png", {})).state, "building");
  service->wait_idle();
  EXPECT_EQ(parse_answer(service->request("map/next.png")).state, "ready");
  // next.png counts twice, since giving way ends its first build and a later one starts it over.
  EXPECT_EQ(service->builds_started(), 4u);  // here, next, open, next again
}

}  // namespace
}  // namespace kelvarin::pyramid
