// Image pyramids for big map images: built in the background, cached on disk, served as tiles.
//
// ## Bridge command `map_pyramid`
// Arguments: {"relPath": "pack30/map/1002.png", "prefetch": ["pack30/map/1003.webp", ...]}
//   relPath   required string, the map image's pack-relative path (the record's `img`).
//   prefetch  optional array of such paths (the destinations of the current map's gates): queued for a
//             build behind relPath, at a lower priority; bad or small entries are skipped silently. A
//             prefetch being built stops and waits its turn again when another map is opened.
// Asking starts a build of relPath when it has no pyramid yet. The promise resolves with JSON text:
//   {"state":"ready", "key":"<16 hex>", "width":W, "height":H, "tileSize":T, "levels":N,
//    "format":"webp", "tileUrl":"qztile://localhost/<key>/{level}/{column}_{row}.webp"}
//   {"state":"building", <the same fields as "ready">, "levelsReady":R, "progress":0.0..1.0}
//       The geometry is final. The R coarsest levels (N-1 down to N-R) are complete; tiles of any level
//       may be requested at once and are answered as soon as they are written (an error only when the
//       build fails). Coarse levels are written first: the whole-map tile comes about as fast as one
//       decode of the image (0.29 s for the 8064 × 6140 island, the whole pyramid in 0.69 s).
//   Asking again (polling) costs a stat and a few bytes read; it never starts a second build.
//   {"state":"none", "reason":"small" | "missing" | "unsupported" | "failed", "width":W, "height":H}
//       No pyramid: draw the single image. "small": below the size threshold (width/height given);
//       "missing": no such pack file; "unsupported": not a PNG or WebP we can read, or an interlaced PNG
//       or a WebP beyond what is decoded whole (kMaxWholePixels, kMaxWebpFileBytes; width/height 0);
//       "failed": the build failed (a damaged image, a full disk; the message goes to stderr); that
//       version of the file (path, size, modification time) is not tried again until the host restarts.
// Rejects (the Error's message) only for bad arguments, worded like the other commands:
//   "invalid args `relPath` for command `map_pyramid`: ...".
//
// ## Levels and tiles
// Level 0 is the full image, W × H. Level k is the image scaled by 1/2^k: ceil(W / 2^k) × ceil(H / 2^k),
// each pixel the box average of the (up to) 2 × 2 pixels of level k-1 under it. The last level N-1 is the
// first whose width and height both fit in one tile, so it is always a single tile of the whole map.
// Level k is cut into tiles of T × T from its top-left corner: tile (column c, row r) covers level pixels
// [c·T, min((c+1)·T, width_k)) × [r·T, min((r+1)·T, height_k)); the right and bottom tiles are smaller
// (never padded). Columns 0..ceil(width_k/T)-1, rows 0..ceil(height_k/T)-1. A level-k pixel (x, y) covers
// full-image pixels [x·2^k, (x+1)·2^k) × [y·2^k, (y+1)·2^k), clipped to the image: draw tile (c, r) of
// level k at image position (c·T·2^k, r·T·2^k) scaled by 2^k; the last column and row of a level may then
// reach up to 2^k - 1 image pixels past W or H, so clip to the image's W × H. Example, 8064 × 6140, T 256:
// 6 levels, 8064 × 6140, 4032 × 3070, 2016 × 1535, 1008 × 768, 504 × 384, 252 × 192 (one tile); level 0
// has 32 × 24 tiles, its last row 252 px high (6140 - 23·256).
//
// ## Scheme `qztile`
// GET qztile://localhost/{key}/{level}/{column}_{row}.webp  (decimal numbers, no leading zeros), i.e. the
// answer's tileUrl with its three fields filled in; e.g. qztile://localhost/3f2a9c0d1e5b7a64/5/0_0.webp.
//   200  the tile's bytes (lossless WebP, RGB or RGBA as the image), Content-Type image/webp,
//        Content-Length, Access-Control-Allow-Origin *, Cache-Control immutable (a key names one image
//        version: path, size and modification time, so a changed image gets new URLs).
//   404  "Not Found": an unknown key, a level or tile outside the pyramid, a malformed path.
//   500  the tile could not be built or read (the message as text).
//   503  the host is shutting down.
// Registered secure and CORS-enabled like qzasset; answered on the blocking workers. A request for a tile
// still being built is parked and answered when the tile is written; a tile is built once however many ask.
//
// ## Cache layout (under data_dir/cache/tiles/)
//   {key}/index.json             what the pyramid is: path, size, mtime, geometry, bytes; written last
//   {key}/{level}/{c}_{r}.webp   a tile, followed by an 8-byte trailer: CRC-32 of the bytes, then "QZT1"
// Every file is written to a temporary name and renamed. A tile whose trailer does not match is never
// served: the pyramid is rebuilt and the request answered from the rebuilt tile. Cache files are read
// below the cache folder without following links (a link or special file is damage), and an index is
// believed only when the image it names has its size. A failed build's files are removed; so are, at
// start, the temporaries of processes that no longer run. Whole pyramids are
// dropped least recently asked first when the cache grows past its bound (2 GiB by default).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pyramid/image_reader.h"
#include "core/response.h"

namespace kelvarin::pyramid {

inline constexpr std::string_view kTileScheme = "qztile";

// Below 16 Mpx a map decodes whole in well under half a second in the web process (the 2432 × 1916
// village, 4.7 Mpx, opens in 0.18 s); the 8064 × 6140 island (49.5 Mpx) takes 2.2 s. A side above 8192
// gets a pyramid whatever its area: engines refuse or tile such textures themselves.
inline constexpr std::uint64_t kDefaultMinPixels = std::uint64_t{4096} * 4096;
inline constexpr std::uint32_t kMaxSingleImageSide = 8192;

struct PyramidOptions {
  std::filesystem::path cache_dir;                         // data_dir/cache/tiles
  std::uint64_t max_cache_bytes = std::uint64_t{2} << 30;  // 2 GiB
  std::uint32_t tile_size = 256;
  std::uint64_t min_pixels = kDefaultMinPixels;  // smaller images (with no side above 8192) get none
  unsigned build_threads = 4;                    // encoding threads of a build, the builder's own included
  std::uint64_t keep_budget = std::uint64_t{64} << 20;  // coarse levels a build holds in memory
};

// Opens the file a pack-relative path names (the pack roots' lookup); nothing when there is none.
using PackResolver = std::function<std::optional<ImageFile>(std::string_view rel_path)>;
// Receives a tile request's answer, possibly later and on another thread.
using TileReply = std::function<void(Response)>;

class PyramidService {
 public:
  PyramidService(PyramidOptions options, PackResolver resolve);
  ~PyramidService();  // stops the builders; parked tile requests are answered 503
  PyramidService(const PyramidService&) = delete;
  PyramidService& operator=(const PyramidService&) = delete;

  // The `map_pyramid` answer as JSON text; starts the build of rel_path and queues the prefetches.
  std::string request(std::string_view rel_path, const std::vector<std::string>& prefetch = {});

  // Answers a qztile request (url_path: the URL's path). Blocking disk reads: call on a worker.
  void serve_tile(std::string_view url_path, TileReply reply);

  // Waits until no build is queued or running (tests and benchmarks).
  void wait_idle();
  // How many builds have started since the service was made.
  std::uint64_t builds_started() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarin::pyramid
