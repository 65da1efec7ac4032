// Map pyramids: building the 8064 × 6140 island's pyramid (all of it, and until its whole-map tile is
// served) against a plain libpng decode of the same image, and serving a cached tile against read() of it.
#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/decode.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "baseline.h"
#include "core/pyramid/pyramid_service.h"
#include "ratio_report.h"
#include "core/file_read.h"

#ifndef KELVARIN_BENCH_DEMO_WORLD
#error "KELVARIN_BENCH_DEMO_WORLD must name the demo world's folder"
#endif

namespace kelvarin::bench {
namespace {

namespace fs = std::filesystem;
constexpr const char* kIslandRel = "pack30/map/1002.png";

fs::path island_path() { return fs::path(KELVARIN_BENCH_DEMO_WORLD) / kIslandRel; }

// Emptied by every build case.
fs::path scratch_cache() {
  static const fs::path dir = fs::temp_directory_path() / ("kelvarin-bench-tiles-" + std::to_string(::getpid()));
  return dir;
}

// Built once, for the serving cases; removed at exit.
struct ServedCache {
  fs::path dir = fs::temp_directory_path() / ("kelvarin-bench-served-" + std::to_string(::getpid()));
  ~ServedCache() { fs::remove_all(dir); }
};

std::unique_ptr<pyramid::PyramidService> island_service(const fs::path& cache) {
  pyramid::PyramidOptions options;
  options.cache_dir = cache;
  return std::make_unique<pyramid::PyramidService>(
      std::move(options), [](std::string_view rel) -> std::optional<pyramid::ImageFile> {
        const fs::path path = fs::path(KELVARIN_BENCH_DEMO_WORLD) / rel;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        return pyramid::ImageFile{path, std::make_shared<const OpenFile>(fd)};
      });
}

// The key and level count of a ready answer, read the cheap way.
std::string field(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\":");
  if (at == std::string::npos) return {};
  std::size_t start = at + name.size() + 3;
  if (json[start] == '"') ++start;
  return json.substr(start, json.find_first_of("\",}", start) - start);
}

Response fetch(pyramid::PyramidService& service, const std::string& path) {
  std::promise<Response> promise;
  auto answer = promise.get_future();
  service.serve_tile(path, [&promise](Response response) { promise.set_value(std::move(response)); });
  return answer.get();
}

bool island_missing(benchmark::State& state) {
  if (fs::exists(island_path())) return false;
  state.SkipWithError("the demo world's island is missing: build the demo_world target");
  return true;
}

void BM_BuildIsland(benchmark::State& state) {
  if (island_missing(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(scratch_cache());
    state.ResumeTiming();
    auto service = island_service(scratch_cache());
    (void)service->request(kIslandRel);
    service->wait_idle();
    if (field(service->request(kIslandRel), "state") != "ready") state.SkipWithError("the pyramid was not built");
  }
  fs::remove_all(scratch_cache());
}

// From asking to the whole-map tile in hand: what a tiled first open waits for.
void BM_FirstWholeMapTile(benchmark::State& state) {
  if (island_missing(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(scratch_cache());
    state.ResumeTiming();
    auto service = island_service(scratch_cache());
    const std::string answer = service->request(kIslandRel);
    const std::string coarsest = std::to_string(std::stoi(field(answer, "levels")) - 1);
    const Response tile = fetch(*service, "/" + field(answer, "key") + "/" + coarsest + "/0_0.webp");
    if (tile.status != 200) state.SkipWithError("no whole-map tile");
    state.PauseTiming();
    service.reset();  // stops the rest of the build, untimed
    state.ResumeTiming();
  }
  fs::remove_all(scratch_cache());
}

void BM_DecodeIslandBaseline(benchmark::State& state) {
  if (island_missing(state)) return;
  for (auto _ : state) {
    std::FILE* file = std::fopen(island_path().c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    png_read_update_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    benchmark::DoNotOptimize(row.data());
  }
}

// A built pyramid, kept for the serving cases.
struct Built {
  std::unique_ptr<pyramid::PyramidService> service;
  std::vector<std::string> tiles;  // URL paths of level 0, spread over the map
  fs::path cache;
};

Built& built_island() {
  static ServedCache served;
  static Built built = [] {
    Built b;
    b.cache = served.dir;
    b.service = island_service(b.cache);
    (void)b.service->request(kIslandRel);
    b.service->wait_idle();
    const std::string answer = b.service->request(kIslandRel);
    const std::string key = field(answer, "key");
    for (int i = 0; i < 64; ++i) {
      b.tiles.push_back("/" + key + "/0/" + std::to_string((i * 7) % 31) + "_" + std::to_string((i * 5) % 23) + ".webp");
    }
    return b;
  }();
  return built;
}

void BM_ServeTile(benchmark::State& state) {
  if (island_missing(state)) return;
  Built& built = built_island();
  std::size_t next = 0;
  for (auto _ : state) {
    // A ready tile is answered before serve_tile returns: no need to wait on a future here.
    Response response{0, {}, {}};
    built.service->serve_tile(built.tiles[next], [&response](Response answer) { response = std::move(answer); });
    if (response.status != 200) {
      state.SkipWithError("tile not served");
      break;
    }
    benchmark::DoNotOptimize(response.body.data());
    next = (next + 1) % built.tiles.size();
  }
}

void BM_ReadTileBaseline(benchmark::State& state) {
  if (island_missing(state)) return;
  Built& built = built_island();
  std::size_t next = 0;
  for (auto _ : state) {
    // The same files the served case reads: cache/{key}/0/{c}_{r}.webp.
    benchmark::DoNotOptimize(read_into_fresh_buffer(built.cache / built.tiles[next].substr(1)));
    next = (next + 1) % built.tiles.size();
  }
}

// The floor for a checked answer: read() of the tile and the CRC-32 over it that proves it whole.
void BM_ReadAndCheckTileBaseline(benchmark::State& state) {
  if (island_missing(state)) return;
  Built& built = built_island();
  std::size_t next = 0;
  for (auto _ : state) {
    const auto read = kelvarin::read_file(built.cache / built.tiles[next].substr(1));
    benchmark::DoNotOptimize(crc32(0L, read.value()->data(), static_cast<uInt>(read.value()->size() - 8)));
    next = (next + 1) % built.tiles.size();
  }
}

// What the page pays per tile once it has the bytes (libwebp, as WebKit decodes WebP).
void BM_DecodeTile(benchmark::State& state) {
  if (island_missing(state)) return;
  Built& built = built_island();
  const Response response = fetch(*built.service, built.tiles[5]);
  for (auto _ : state) {
    int width = 0;
    int height = 0;
    std::uint8_t* pixels = WebPDecodeRGBA(response.body.data(), response.body.size(), &width, &height);
    benchmark::DoNotOptimize(pixels);
    WebPFree(pixels);
  }
}

BENCHMARK(BM_BuildIsland)->Name("pyramid/build_island")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstWholeMapTile)
    ->Name("pyramid/first_whole_map_tile")
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIslandBaseline)
    ->Name("pyramid/decode_island_baseline")
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeTile)->Name("pyramid/serve_tile")->UseRealTime();
BENCHMARK(BM_ReadTileBaseline)->Name("pyramid/read_tile_baseline")->UseRealTime();
BENCHMARK(BM_ReadAndCheckTileBaseline)->Name("pyramid/read_and_crc_tile_baseline")->UseRealTime();
BENCHMARK(BM_DecodeTile)->Name("diag/pyramid/decode_tile")->UseRealTime();

const bool registered = [] {
  comparisons().push_back({"island pyramid, whole build (8064 x 6140)", "pyramid/build_island",
                           "pyramid/decode_island_baseline", Comparison::Kind::kAtMost, 6.0});
  comparisons().push_back({"island pyramid, asked to whole-map tile served", "pyramid/first_whole_map_tile",
                           "pyramid/decode_island_baseline", Comparison::Kind::kAtMost, 2.0});
  comparisons().push_back({"qztile answer of a cached 256 px tile", "pyramid/serve_tile",
                           "pyramid/read_and_crc_tile_baseline", Comparison::Kind::kAtMost, 1.3});
  comparisons().push_back({"diag: the same against read() alone", "pyramid/serve_tile",
                           "pyramid/read_tile_baseline", Comparison::Kind::kAtMost, 3.0});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
