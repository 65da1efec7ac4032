/*
 * Answers which images have a tile pyramid, serves the tiles and builds missing pyramids on one
 * background thread. look finds or creates an Entry and queues its key; run_builder takes keys
 * from the queue and runs build_pyramid, which reports each tile through tile_written. A tile
 * asked for too early has its reply parked in the Entry, and tile_written answers it once the tile
 * is stored. The entries, the queue and the phases are shared under one mutex, which is released
 * for disk reads and for the build itself.
 */
#include "pyramid/pyramid_service.h"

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

#include "pyramid/image_reader.h"
#include "pyramid/pyramid_builder.h"
#include "pyramid/pyramid_status.h"
#include "pyramid/tile_address.h"
#include "pyramid/tile_codec.h"
#include "pyramid/tile_store.h"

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

enum class Phase { queued, building, ready, failed };

// One pyramid the service knows of, by key. Guarded by Impl::mutex.
struct Entry {
  SourceId source;
  std::filesystem::path path;
  Geometry geometry;
  Phase phase = Phase::queued;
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
      // Setting stop under the mutex keeps the builder from testing its wait condition just before
      // the change and then sleeping through the notification.
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    builder.join();
    // The builder has been joined, so the replies still parked here would get no tile any more;
    // they are answered instead of dropped.
    for (auto& [key, entry] : entries) {
      for (auto& [index, replies] : entry->parked) {
        for (TileReply& reply : replies) reply(text_answer(503, "Service Unavailable"));
      }
    }
  }

  // --- The command ---------------------------------------------------------------------------------

  std::string look(std::string_view rel_path, bool urgent) {
    const auto path = resolve(rel_path);
    struct stat info {};
    if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return none_answer("missing");
    const auto image = probe_image(*path);
    if (!image) return none_answer("unsupported");
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    // Few pixels alone are not enough to be left out: a long, thin image can be under min_pixels
    // and still have a side beyond kMaxSingleImageSide.
    if (pixels < options.min_pixels && std::max(image->width, image->height) <= kMaxSingleImageSide) {
      return none_answer("small", image->width, image->height);
    }
    SourceId source{std::string(rel_path), static_cast<std::uint64_t>(info.st_size),
                    std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
    const std::string key = cache_key(source, options.tile_size);

    std::shared_ptr<Entry> entry = find_or_load(key, source, *path, *image);
    std::unique_lock lock(mutex);
    if (entry->phase == Phase::ready) {
      // The store is asked without the lock, so the phase must be read again afterwards; another
      // thread may have queued the key in between.
      lock.unlock();
      if (store.touch(key)) return ready_answer(key, entry->geometry);
      lock.lock();
      if (entry->phase == Phase::ready) enqueue(key, *entry, urgent);  // evicted meanwhile
    } else if (entry->phase == Phase::failed) {
      // A prefetch does not retry a failed build, while a direct request does.
      if (!urgent) return none_answer("failed", image->width, image->height);
      enqueue(key, *entry, urgent);
    } else if (urgent && entry->phase == Phase::queued) {
      // find_or_load puts new entries at the back of the queue, so this is also what brings a
      // newly requested image forward.
      move_to_front(key);
    }
    // Reached when the phase turned to failed while the lock was released for touch.
    if (entry->phase == Phase::failed) return none_answer("failed", image->width, image->height);
    const double progress =
        static_cast<double>(entry->tiles_done) / static_cast<double>(entry->geometry.tile_count());
    return building_answer(key, entry->geometry, entry->levels_ready(), progress);
  }

  // The entry for key: known, or loaded from a complete pyramid on disk, or new and queued.
  std::shared_ptr<Entry> find_or_load(const std::string& key, const SourceId& source,
                                      const std::filesystem::path& path, const ImageInfo& image) {
    {
      std::lock_guard lock(mutex);
      if (auto it = entries.find(key); it != entries.end()) return it->second;
    }
    auto entry = std::make_shared<Entry>();
    entry->source = source;
    entry->path = path;
    entry->geometry = make_geometry(image.width, image.height, options.tile_size);
    const auto record = store.read_index(key);
    std::lock_guard lock(mutex);
    // The index was read without the lock, so another thread may have added the key meanwhile. The
    // entry already in the map wins, because parked replies and progress must gather in a single
    // Entry per key.
    if (auto it = entries.find(key); it != entries.end()) return it->second;
    entries.emplace(key, entry);
    // An index whose size differs from the probed image is not used, and the pyramid is built
    // anew.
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
    // The range check must come before tile_index, whose result is used as a position in written.
    if (!entry || !entry->geometry.has_tile(address->level, address->column, address->row)) {
      return reply(text_answer(404, "Not Found"));
    }
    const std::uint64_t index = entry->geometry.tile_index(address->level, address->column, address->row);
    {
      std::lock_guard lock(mutex);
      if (entry->phase == Phase::failed) return reply(text_answer(500, entry->failure));
      // The test and the parking happen under one lock, and tile_written marks the tile and
      // collects its replies under the same lock, so a reply cannot be parked just after its tile
      // was announced.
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
    // Queuing resets written, so a request that finds a ready pyramid's tile unreadable passes the
    // checks below and is parked for the rebuild.
    if (entry->phase == Phase::ready) enqueue(address->key, *entry, true);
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
    const auto path = resolve(record->source.rel_path);
    if (!path) return nullptr;
    auto entry = std::make_shared<Entry>();
    entry->source = record->source;
    entry->path = *path;
    entry->geometry = record->geometry;
    // The index alone is enough to call it ready; if a tile turns out to be unreadable, serve
    // queues a rebuild.
    entry->phase = Phase::ready;
    std::lock_guard lock(mutex);
    // emplace leaves an existing entry in place, so a thread that lost the race returns the
    // other's entry and drops its own.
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
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stop || !queue.empty(); });
      if (stop) return;
      const std::string key = queue.front();
      queue.pop_front();
      current = entries.at(key);
      busy = true;
      ++builds;
      current->phase = Phase::building;
      current->reset_progress();
      // The job and source are copied under the lock, so the build can go on without it.
      const BuildJob job{current->path, current->geometry, key, options.keep_budget};
      const SourceId source = current->source;
      lock.unlock();

      store.remove(key);
      auto built = build_pyramid(job, store, pool, *this, stop);
      if (built) {
        // The index is written last, after all tiles succeeded. Both find_or_load and
        // known_or_on_disk take it as the sign of a complete pyramid, so a build cut short must
        // not leave one.
        auto indexed = store.write_index(key, {source, job.geometry, built.value()});
        if (!indexed) built = Error{indexed.error()};
      }
      if (!built && !stop) {
        std::fprintf(stderr, "kelvarin: the pyramid of %s was not built: %s\n", source.rel_path.c_str(),
                     built.error().c_str());
      }

      lock.lock();
      std::map<std::uint64_t, std::vector<TileReply>> orphans;
      if (built) {
        current->phase = Phase::ready;
        // Once ready, serve goes straight to the store and no longer consults written, so its
        // memory can go.
        current->written.clear();
      } else {
        current->phase = Phase::failed;
        current->failure = stop ? "Service Unavailable" : built.error();
        // Tiles that were not written will not be announced any more, so their replies are taken
        // out here and answered after the lock is released.
        orphans = std::move(current->parked);
        current->parked.clear();
      }
      current.reset();
      // Eviction is told to spare the pyramid just built and those waiting in the queue.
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
  bool busy = false;               // a build or its eviction pass is running
  std::uint64_t builds = 0;
  std::atomic<bool> stop{false};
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
  impl_->serve(url_path, std::move(reply));
}

void PyramidService::wait_idle() { impl_->wait_idle(); }

std::uint64_t PyramidService::builds_started() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->builds;
}

}  // namespace kelvarin::pyramid
