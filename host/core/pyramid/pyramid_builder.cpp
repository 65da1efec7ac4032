/*
 * Drives a build from opened image to written tiles. Rows flow from the reader through a
 * LevelChain, whose kept levels or finished bands go to a TileWriter that encodes one row of tiles
 * at a time on the pool. The first pass also computes the fine levels it does not keep, since the
 * coarse ones are made from them. Errors on pool threads are collected in the writer and looked at
 * between steps, so a failed tile ends the build a little later, not at once.
 */
#include "core/pyramid/pyramid_builder.h"

#include <mutex>
#include <vector>

#include "core/pyramid/image_reader.h"
#include "core/pyramid/level_chain.h"
#include "core/pyramid/read_ahead.h"
#include "core/pyramid/tile_codec.h"

namespace kelvarin::pyramid {

namespace {

// A stop or a failed tile is noticed within this many rows. Checking on every row would take the
// writer's mutex each time through ok().
constexpr std::uint32_t kRowsBetweenStopChecks = 64;
constexpr std::size_t kReadAheadBytes = std::size_t{8} << 20;

// A streamed PNG decodes on a thread of its own, ahead of the rows being reduced and encoded.
std::unique_ptr<RowReader> decoding_ahead(std::unique_ptr<RowReader> reader) {
  // Here rewind serves as a question, so this must run before any row has been read.
  if (reader->rewind()) return reader;  // the whole image is in memory already
  return std::make_unique<ReadAheadRows>(std::move(reader), kReadAheadBytes);
}

// Encodes and writes tiles, collecting the first error and the bytes written across threads.
class TileWriter {
 public:
  // Only references are held: the job, store, pool and listener must outlive the writer.
  TileWriter(const BuildJob& job, const TileStore& store, LowPriorityPool& pool, BuildListener& listener,
             std::uint32_t channels)
      : job_(job), store_(store), pool_(pool), listener_(listener), channels_(channels) {}

  // The tiles of one tile row of `band`'s level; band.pixels starts at tile row `row`'s first pixel row.
  void write_row_of_tiles(const Band& band, std::uint32_t row) {
    const Geometry& g = job_.geometry;
    // Returns only when the whole row of tiles is done, so the band's pixels may be overwritten
    // afterwards.
    pool_.parallel_for(g.columns(band.level), [&](std::size_t column_index) {
      try {
        write_tile(band, row, static_cast<std::uint32_t>(column_index));
      } catch (const std::exception& error) {  // bad_alloc on a pool thread: the build fails, not the host
        fail(error.what());
      }
    });
  }

  void write_tile(const Band& band, std::uint32_t row, std::uint32_t column) {
    const TileRect rect = job_.geometry.tile_rect(band.level, column, row);
    // Only x is added, since the band already starts at this tile row. Column 2 of 256-pixel RGB
    // tiles begins 512 * 3 = 1536 bytes in; band.stride then leads from one pixel row to the next.
    const std::uint8_t* pixels = band.pixels + std::size_t{rect.x} * channels_;
    auto encoded = encode_tile(pixels, rect.width, rect.height, band.stride, channels_);
    if (!encoded) return fail(encoded.error());
    const std::string stored = with_trailer(std::move(encoded).value(), kTileMagic);
    auto written = store_.write_tile(job_.key, band.level, column, row, stored);
    if (!written) return fail(written.error());
    {
      std::lock_guard lock(mutex_);
      bytes_ += stored.size();
    }
    // Reached only once the tile is in the store, so a listener never hears of a failed tile. The
    // mutex is released by then, and a slow listener does not hold up the other threads' counting.
    listener_.tile_written(band.level, column, row, stored);
  }

  void write_level(const Band& level) {
    const Geometry& g = job_.geometry;
    for (std::uint32_t row = 0; row < g.rows(level.level) && ok(); ++row) {
      const std::size_t first = std::size_t{row} * g.tile_size;
      // The height comes from tile_rect because the last tile row may be short: for a level 600
      // high with tiles of 256, row 2 starts at 512 and is 88 high.
      write_row_of_tiles({level.level, row * g.tile_size, g.tile_rect(level.level, 0, row).height, level.stride,
                          level.pixels + first * level.stride},
                         row);
    }
  }

  bool ok() {
    std::lock_guard lock(mutex_);
    return error_.empty();
  }
  std::string error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  std::uint64_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  void fail(const std::string& message) {
    std::lock_guard lock(mutex_);
    // Later errors are dropped, so the message names the first failure recorded.
    if (error_.empty()) error_ = message;
  }

  const BuildJob& job_;
  const TileStore& store_;
  LowPriorityPool& pool_;
  BuildListener& listener_;
  std::uint32_t channels_;
  std::mutex mutex_;
  std::string error_;
  std::uint64_t bytes_ = 0;
};

// Pushes every row of the image through the chain.
Result<bool> stream_rows(RowReader& reader, LevelChain& chain, TileWriter& writer, const std::atomic<bool>& stop) {
  const ImageInfo& info = reader.info();
  std::vector<std::uint8_t> row(std::size_t{info.width} * info.channels);
  for (std::uint32_t y = 0; y < info.height; ++y) {
    if (y % kRowsBetweenStopChecks == 0 && (stop.load() || !writer.ok())) break;
    auto read = reader.read_row(row.data());
    if (!read) return Error{"the image could not be read: " + read.error()};
    chain.push_row(row.data());
  }
  // Asked again after the loop, because a break leaves rows missing and a stop or error may also
  // have come after the last check. A stop takes precedence over a write error.
  if (stop.load()) return Error{"stopped"};
  if (!writer.ok()) return Error{writer.error()};
  return true;
}

// The image from its first row again: the same reader when it holds the whole image, else a new one.
Result<std::unique_ptr<RowReader>> read_again(std::unique_ptr<RowReader> reader, const BuildJob& job) {
  if (reader->rewind()) return reader;
  const ImageInfo before = reader->info();
  // The old reader is released before the new one opens, so the two never hold their buffers at
  // the same time.
  reader.reset();
  auto opened = open_image(job.source);
  if (!opened) return Error{"the image could not be read: " + opened.error()};
  const ImageInfo& now = opened.value()->info();
  // The writer and the second chain are sized from the first pass, so a different width, height or
  // channel count would make them misread the rows.
  if (now.width != before.width || now.height != before.height || now.channels != before.channels) {
    return Error{"the image changed while its pyramid was built"};
  }
  return decoding_ahead(std::move(opened).value());
}

}  // namespace

// Adds up levels from the coarsest until the budget is passed. For 8192 × 8192 with tiles of 256
// (6 levels) and a budget of 64 MiB, RGB keeps levels 1 to 5, 67043328 of 67108864 bytes; in RGBA
// level 1 alone takes the whole budget, so only 2 to 5 are kept.
std::uint32_t first_kept_level(const Geometry& geometry, std::uint32_t channels, std::uint64_t budget) {
  std::uint64_t total = 0;
  std::uint32_t first = geometry.levels;
  while (first > 0) {
    const LevelSize size = geometry.level_size(first - 1);
    total += std::uint64_t{size.width} * size.height * channels;
    if (total > budget) break;
    --first;
  }
  // The last level is a single tile and always fits.
  return first == geometry.levels ? geometry.levels - 1 : first;
}

Result<std::uint64_t> build_pyramid(const BuildJob& job, const TileStore& store, LowPriorityPool& pool,
                                    BuildListener& listener, const std::atomic<bool>& stop) {
  auto opened = open_image(job.source);  // the decoder's view of channels wins over the header's
  if (!opened) return Error{"the image could not be read: " + opened.error()};
  std::unique_ptr<RowReader> reader = decoding_ahead(std::move(opened).value());
  const ImageInfo info = reader->info();
  const Geometry& g = job.geometry;
  // The chain copies rows of the geometry's width out of a buffer sized by the reader's, so the
  // two must agree.
  if (info.width != g.width || info.height != g.height) return Error{"the image's size changed"};

  TileWriter writer(job, store, pool, listener, info.channels);
  const std::uint32_t kept_from = first_kept_level(g, info.channels, job.keep_budget);

  std::vector<LevelUse> first_pass(g.levels, LevelUse::pass);
  for (std::uint32_t k = kept_from; k < g.levels; ++k) first_pass[k] = LevelUse::keep;
  {
    LevelChain chain(g, info.channels, first_pass, [](const Band&) {});
    auto streamed = stream_rows(*reader, chain, writer, stop);
    if (!streamed) return Error{streamed.error()};
    // Counts down without wrapping at 0: with 6 levels and kept_from 1, k is 5, 4, 3, 2, 1. Kept
    // levels are complete only now, after the last row.
    for (std::uint32_t k = g.levels; k-- > kept_from;) {
      writer.write_level(chain.kept(k));
      if (stop.load()) return Error{"stopped"};
      if (!writer.ok()) return Error{writer.error()};
    }
  }

  // At 0 the full image itself was kept and everything is written. Otherwise the first chain and
  // its kept levels are already freed when this pass starts.
  if (kept_from > 0) {
    auto again = read_again(std::move(reader), job);
    if (!again) return Error{again.error()};
    // Only levels 0 to kept_from - 1 are listed, so the chain stops before the levels already
    // written.
    const std::vector<LevelUse> second_pass(kept_from, LevelUse::bands);
    LevelChain chain(g, info.channels, second_pass,
                     [&](const Band& band) { writer.write_row_of_tiles(band, band.first_row / g.tile_size); });
    auto streamed = stream_rows(*again.value(), chain, writer, stop);
    if (!streamed) return Error{streamed.error()};
  }
  return writer.bytes();
}

}  // namespace kelvarin::pyramid
