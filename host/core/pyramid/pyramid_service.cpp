#include "core/pyramid/pyramid_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/pyramid/image_reader.h"
#include "core/pyramid/pyramid_builder.h"
#include "core/pyramid/pyramid_status.h"
#include "core/pyramid/tile_address.h"
#include "core/pyramid/tile_codec.h"
#include "core/pyramid/tile_store.h"

namespace kelvarin::pyramid {

namespace {

Response text_answer(int status, std::string_view text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Access-Control-Allow-Origin", "*"}},
          Slice::whole(Buffer::copy_of(text))};
}

Response tile_answer(Slice body) {
  // The long, immutable caching leans on the key in the tile's address, which is computed from the
  // source's path, size and modification time along with the tile size.
  return {200,
          {{"Content-Type", "image/webp"},
           {"Content-Length", std::to_string(body.size())},
           {"Access-Control-Allow-Origin", "*"},
           {"Cache-Control", "public, max-age=31536000, immutable"}},
          std::move(body)};
}

// The version of the opened file: nothing unless it is a regular file.
std::optional<SourceId> version_of(std::string_view rel_path, const ImageFile& image) {
  if (!image.file) return std::nullopt;
  const auto size = regular_file_size(image.file->fd());
  struct stat info {};
  if (!size || ::fstat(image.file->fd(), &info) != 0) return std::nullopt;
  return SourceId{std::string(rel_path), size.value(), std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

bool same_version(const SourceId& a, const SourceId& b) {
  return a.rel_path == b.rel_path && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

enum class Phase { queued, building, ready, failed };

// One pyramid the service knows of, by key. Guarded by Impl::mutex.
struct Entry {
  SourceId source;
  Geometry geometry;
  Phase phase = Phase::queued;
  bool urgent = false;                       // asked for by an open, not only prefetched
  std::vector<bool> written;                 // by tile index, while queued or building
  std::vector<std::uint64_t> left_in_level;  // tiles not yet written, by level
  std::uint64_t tiles_done = 0;
  std::string failure;
  std::map<std::uint64_t, std::vector<TileReply>> parked;  // by tile index

  // Leaves parked alone, so requests already waiting stay and are answered by the new build.
  void reset_progress() {
    written.assign(geometry.tile_count(), false);
    left_in_level.assign(geometry.levels, 0);
    for (std::uint32_t k = 0; k < geometry.levels; ++k) {
      left_in_level[k] = std::uint64_t{geometry.columns(k)} * geometry.rows(k);
    }
    tiles_done = 0;
    failure.clear();
  }
  std::uint32_t levels_ready() const {
    std::uint32_t ready = 0;
    // Counts finished levels from the coarsest and stops at the first unfinished one: with
    // left_in_level {9, 0, 0} the answer is 2. A finished level behind an unfinished coarser one
    // does not count.
    for (std::uint32_t k = geometry.levels; k-- > 0 && left_in_level[k] == 0;) ++ready;
    return ready;
  }
};

}  // namespace

struct PyramidService::Impl final : BuildListener {
  // The builder thread itself works in parallel_for, so the pool gets one thread fewer:
  // build_threads 4 makes 3 workers plus the builder, and 0 or 1 makes none. The builder starts in
  // the body, when the members it uses exist.
  Impl(PyramidOptions options_in, PackResolver resolve_in)
      : options(std::move(options_in)),
        resolve(std::move(resolve_in)),
        store(options.cache_dir),
        pool(std::max(1u, options.build_threads) - 1) {
    builder = std::thread([this] { run_builder(); });
  }

  ~Impl() override {
    {
      std::lock_guard lock(mutex);
      stop = true;
      cancel = true;
    }
    wake.notify_all();
    builder.join();
    for (auto& [key, entry] : entries) {
      for (auto& [index, replies] : entry->parked) {
        for (TileReply& reply : replies) reply(text_answer(503, "Service Unavailable"));
      }
    }
  }

  // --- The command ---------------------------------------------------------------------------------

  std::string look(std::string_view rel_path, bool urgent) {
    const auto file = resolve(rel_path);
    const auto version = file ? version_of(rel_path, *file) : std::nullopt;
    if (!version) return none_answer("missing");
    const auto image = probe_image(*file);
    if (!image) return none_answer("unsupported");
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    if (pixels < options.min_pixels && std::max(image->width, image->height) <= kMaxSingleImageSide) {
      return none_answer("small", image->width, image->height);
    }
    const std::string key = cache_key(*version, options.tile_size);

    std::shared_ptr<Entry> entry = find_or_load(key, *version, *image);
    std::unique_lock lock(mutex);
    if (entry->phase == Phase::ready) {
      lock.unlock();
      if (store.touch(key)) return ready_answer(key, entry->geometry);
      lock.lock();
      if (entry->phase == Phase::ready) enqueue(key, *entry, urgent);  // evicted meanwhile
    } else if (entry->phase == Phase::failed) {
      // Not tried again for this version of the file: a page polling the answer would rebuild forever.
      return none_answer("failed", image->width, image->height);
    } else if (urgent && entry->phase == Phase::queued) {
      move_to_front(key);
    }
    if (urgent) prefer(*entry);
    const double progress =
        static_cast<double>(entry->tiles_done) / static_cast<double>(entry->geometry.tile_count());
    return building_answer(key, entry->geometry, entry->levels_ready(), progress);
  }

  // The entry for key: known, or loaded from a complete pyramid on disk, or new and queued.
  std::shared_ptr<Entry> find_or_load(const std::string& key, const SourceId& source, const ImageInfo& image) {
    {
      std::lock_guard lock(mutex);
      if (auto it = entries.find(key); it != entries.end()) return it->second;
    }
    auto entry = std::make_shared<Entry>();
    entry->source = source;
    entry->geometry = make_geometry(image.width, image.height, options.tile_size);
    const auto record = store.read_index(key);
    std::lock_guard lock(mutex);
    if (auto it = entries.find(key); it != entries.end()) return it->second;
    entries.emplace(key, entry);
    if (record && record->geometry.width == image.width && record->geometry.height == image.height) {
      entry->phase = Phase::ready;
    } else {
      enqueue(key, *entry, false);
    }
    return entry;
  }

  // Called with the lock held.
  void enqueue(const std::string& key, Entry& entry, bool urgent) {
    entry.phase = Phase::queued;
    entry.reset_progress();
    // Removing the key first keeps it in the queue at most once, so one request does not cause two
    // builds.
    queue.erase(std::remove(queue.begin(), queue.end(), key), queue.end());
    // An urgent key goes before the waiting ones; the build that is running is not interrupted.
    if (urgent) queue.push_front(key);
    else queue.push_back(key);
    wake.notify_all();
  }

  // Called with the lock held. A prefetch in progress gives way to a map being opened (or a tile being
  // waited for); it is queued again behind it.
  void prefer(Entry& entry) {
    entry.urgent = true;
    if (entry.phase == Phase::queued && current && current.get() != &entry && !current->urgent) cancel = true;
  }

  // Called with the lock held.
  void move_to_front(const std::string& key) {
    // No wake-up is needed, as the key was already queued and the queue is no less full than
    // before.
    queue.erase(std::remove(queue.begin(), queue.end(), key), queue.end());
    queue.push_front(key);
  }

  // --- The scheme ----------------------------------------------------------------------------------

  void serve(std::string_view url_path, TileReply reply) {
    const auto address = parse_tile_path(url_path);
    if (!address) return reply(text_answer(404, "Not Found"));
    std::shared_ptr<Entry> entry = known_or_on_disk(address->key);
    if (!entry || !entry->geometry.has_tile(address->level, address->column, address->row)) {
      return reply(text_answer(404, "Not Found"));
    }
    const std::uint64_t index = entry->geometry.tile_index(address->level, address->column, address->row);
    {
      std::lock_guard lock(mutex);
      if (entry->phase == Phase::failed) return reply(text_answer(500, entry->failure));
      if (entry->phase != Phase::ready && !entry->written[index]) {
        entry->parked[index].push_back(std::move(reply));
        return;
      }
    }
    Slice body;
    const TileRead read = store.read_tile(address->key, address->level, address->column, address->row, body);
    if (read == TileRead::ok) return reply(tile_answer(std::move(body)));
    // Gone or damaged: never served; the pyramid is built again and the request waits for its tile.
    std::lock_guard lock(mutex);
    if (entry->phase == Phase::ready) {
      enqueue(address->key, *entry, true);
      prefer(*entry);
    }
    if (entry->phase == Phase::failed) return reply(text_answer(500, entry->failure));
    // Written by the running build and unreadable already: answered, not parked for a tile that is done.
    if (entry->written[index]) return reply(text_answer(500, "tile unreadable"));
    entry->parked[index].push_back(std::move(reply));
  }

  // After a restart the page may still ask for tiles of a key it learnt before; the index names them.
  std::shared_ptr<Entry> known_or_on_disk(const std::string& key) {
    {
      std::lock_guard lock(mutex);
      if (auto it = entries.find(key); it != entries.end()) return it->second;
    }
    const auto record = store.read_index(key);
    if (!record) return nullptr;
    // Only while the image is still that version: a rebuild must not put another image under this key.
    const auto file = resolve(record->source.rel_path);
    const auto version = file ? version_of(record->source.rel_path, *file) : std::nullopt;
    if (!version || !same_version(*version, record->source)) return nullptr;
    // The record is input too: nothing is sized from its geometry unless the image it names has it.
    const auto image = probe_image(*file);
    if (!image || record->geometry.width != image->width || record->geometry.height != image->height ||
        record->geometry.tile_size != options.tile_size) {
      return nullptr;
    }
    auto entry = std::make_shared<Entry>();
    entry->source = record->source;
    entry->geometry = record->geometry;
    entry->phase = Phase::ready;
    std::lock_guard lock(mutex);
    return entries.emplace(key, entry).first->second;
  }

  // --- The builder ---------------------------------------------------------------------------------

  void tile_written(std::uint32_t level, std::uint32_t column, std::uint32_t row,
                    const std::string& stored) override {
    std::vector<TileReply> replies;
    {
      std::lock_guard lock(mutex);
      // current is set before the build starts and reset after build_pyramid has returned, so it
      // is valid in each call from the pool.
      Entry& entry = *current;
      const std::uint64_t index = entry.geometry.tile_index(level, column, row);
      if (!entry.written[index]) {
        entry.written[index] = true;
        ++entry.tiles_done;
        --entry.left_in_level[level];
      }
      if (auto it = entry.parked.find(index); it != entry.parked.end()) {
        // The replies are moved out and called after the lock is released, so a slow callback does
        // not block the service.
        replies = std::move(it->second);
        entry.parked.erase(it);
      }
    }
    if (replies.empty()) return;
    // The stored bytes end in a trailer that is not part of the image, so the slice stops
    // kTrailerSize before the end. The waiting replies share this one copy.
    const Slice body{Buffer::copy_of(stored), 0, stored.size() - kTrailerSize};
    for (TileReply& reply : replies) reply(tile_answer(body));
  }

  void run_builder() {
    lower_this_thread_priority();
    // Busy from the start until done: what killed processes left (temporaries, pyramids without an
    // index) goes before the first build.
    store.remove_stale_temporaries(stop);
    if (!stop) store.evict(options.max_cache_bytes, {});
    std::unique_lock lock(mutex);
    busy = false;
    if (queue.empty()) idle.notify_all();
    while (true) {
      wake.wait(lock, [this] { return stop || !queue.empty(); });
      if (stop) return;
      const std::string key = queue.front();
      queue.pop_front();
      current = entries.at(key);
      cancel = false;
      busy = true;
      ++builds;
      current->phase = Phase::building;
      current->reset_progress();
      const Geometry geometry = current->geometry;
      const SourceId source = current->source;
      lock.unlock();

      store.remove(key);
      Result<std::uint64_t> built = Error{"not built"};
      try {
        built = build_version(key, source, geometry);
      } catch (const std::exception& error) {  // bad_alloc: a failed build, never the end of the host
        built = Error{error.what()};
      }
      const bool gave_way = !built && cancel && !stop;
      // A failed build's tiles are of no use and may fill a disk that is full already.
      if (!built && !gave_way) store.remove(key);
      if (!built && !cancel) {
        std::fprintf(stderr, "kelvarin: the pyramid of %s was not built: %s\n", source.rel_path.c_str(),
                     built.error().c_str());
      }

      lock.lock();
      std::map<std::uint64_t, std::vector<TileReply>> orphans;
      if (built) {
        current->phase = Phase::ready;
        current->written.clear();
      } else if (gave_way) {
        current->phase = Phase::queued;  // tiles waiting for it stay parked
        current->reset_progress();
        queue.push_back(key);
      } else {
        current->phase = Phase::failed;
        current->failure = stop ? "Service Unavailable" : built.error();
        orphans = std::move(current->parked);
        current->parked.clear();
      }
      current.reset();
      std::set<std::string> keep{key};
      for (const std::string& queued : queue) keep.insert(queued);
      const bool stopping = stop;
      lock.unlock();

      for (auto& [index, replies] : orphans) {
        for (TileReply& reply : replies) {
          reply(stopping ? text_answer(503, "Service Unavailable") : text_answer(500, built.error()));
        }
      }
      if (!stopping) store.evict(options.max_cache_bytes, keep);
      lock.lock();
      busy = false;
      if (queue.empty()) idle.notify_all();
    }
  }

  // Opens the image anew (the pack roots may have changed since it was asked for) and builds it, if it is
  // still the version the key names.
  Result<std::uint64_t> build_version(const std::string& key, const SourceId& source, const Geometry& geometry) {
    auto file = resolve(source.rel_path);
    const auto version = file ? version_of(source.rel_path, *file) : std::nullopt;
    if (!version || !same_version(*version, source)) return Error{"the image changed since it was asked for"};
    const BuildJob job{std::move(*file), geometry, key, options.keep_budget};
    auto built = build_pyramid(job, store, pool, *this, cancel);
    if (built) {
      auto indexed = store.write_index(key, {source, geometry, built.value()});
      if (!indexed) return Error{indexed.error()};
    }
    return built;
  }

  void wait_idle() {
    std::unique_lock lock(mutex);
    // An empty queue is not enough, because the builder takes a key out before it starts on it;
    // busy covers that time.
    idle.wait(lock, [this] { return stop || (queue.empty() && !busy); });
  }

  // The order matters: members are initialised as declared, and store and pool are made from
  // options.
  PyramidOptions options;
  PackResolver resolve;
  TileStore store;
  LowPriorityPool pool;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::map<std::string, std::shared_ptr<Entry>> entries;
  std::deque<std::string> queue;
  std::shared_ptr<Entry> current;  // the entry being built
  bool busy = true;                // a build or its eviction pass is running, or the sweep at start
  std::uint64_t builds = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> cancel{false};  // ends the running build: at shutdown, or to give way to an open
  std::thread builder;
};

PyramidService::PyramidService(PyramidOptions options, PackResolver resolve)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(resolve))) {}

PyramidService::~PyramidService() = default;

std::string PyramidService::request(std::string_view rel_path, const std::vector<std::string>& prefetch) {
  // The requested image goes first and as urgent; the prefetched ones are queued behind, and their
  // answers are dropped, since only the queuing is wanted.
  std::string answer = impl_->look(rel_path, true);
  for (const std::string& other : prefetch) {
    if (other != rel_path) (void)impl_->look(other, false);
  }
  return answer;
}

void PyramidService::serve_tile(std::string_view url_path, TileReply reply) {
  // Answered once, with 500 should anything throw before the answer (a worker task must not throw).
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto once = [answered, reply = std::move(reply)](Response response) {
    if (!answered->exchange(true)) reply(std::move(response));
  };
  try {
    impl_->serve(url_path, once);
  } catch (const std::exception& error) {
    once(text_answer(500, error.what()));
  }
}

void PyramidService::wait_idle() { impl_->wait_idle(); }

std::uint64_t PyramidService::builds_started() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->builds;
}

}  // namespace kelvarin::pyramid
