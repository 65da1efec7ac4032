/*
 * Builds a searchable world from pack documents on a background thread and answers searches and
 * routes from it, even before it is complete. The build first tries the cache file as a whole,
 * then goes document by document: index documents name the buckets needed, worker threads turn
 * those into chunks, and a merge joins the chunks into one WorldData. Chunks are published under a
 * mutex as they arrive, so that queries can have them merged into an interim snapshot. Once the
 * build ends, finish() swaps in the final state and wakes waiters. Nothing is built until start()
 * or wait() is called, and the destructor stops and joins the threads.
 */
#include "core/world/world_index.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/world/assemble.h"
#include "core/world/build_threads.h"
#include "core/world/document_parse.h"
#include "core/pack_format.h"
#include "core/world/text_fold.h"
#include "core/world/world_cache.h"
#include "core/world/world_search.h"

namespace kelvarin::world {

namespace {

using Clock = std::chrono::steady_clock;
using ChunkPtr = std::shared_ptr<const DocumentChunk>;
// A partial answer's index is made again at most this often while documents keep arriving.
constexpr auto kSnapshotAge = std::chrono::milliseconds(300);

std::string index_rel(std::uint8_t pack) { return pack_format::index_document(pack); }
std::string bucket_rel(std::uint8_t pack, std::int32_t bucket) {
  return pack_format::bucket_document(pack, bucket);
}

// The identity a document has now: found where, how big, when last changed; path empty when not found.
DocumentIdentity identity_now(const LocateDocument& locate, const std::string& rel) {
  DocumentIdentity identity;
  identity.rel = rel;
  auto found = locate ? locate(rel) : std::nullopt;
  if (!found) return identity;
  identity.path = found->path.string();
  struct stat info {};
  // An already open file is measured through its descriptor, so size and time belong to the file
  // that will be read. If the call fails, both stay at their defaults while the path is still set.
  if ((found->file ? ::fstat(found->file->fd(), &info) : ::stat(found->path.c_str(), &info)) == 0) {
    identity.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
    identity.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  return identity;
}

}  // namespace

// Halves each pair of edges, rounding down below zero too: 135 and 137 give 136, while -3 and 0
// give -((3 + 1) / 2) = -2, where plain division would give -1. The sum is 64-bit because two
// 32-bit edges can overflow 32 bits.
Point Zone::centre() const {
  auto mid = [](std::int64_t a, std::int64_t b) {
    const std::int64_t sum = a + b;
    return static_cast<std::int32_t>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
  };
  return {mid(x1, x2), mid(y1, y2)};
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Map: return "map";
    case Kind::Npc: return "npc";
    case Kind::Monster: return "monster";
    case Kind::Item: return "item";
    case Kind::Dungeon: return "dungeon";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "map";
}

// State shared by the builder, its workers, the snapshot thread and callers. The two data locks,
// mutex and snapshot_mutex, are never held together, so they need no locking order.
struct WorldIndex::Impl {
  WorldOptions options;
  std::once_flag started;
  std::thread builder;
  // Both settle() and the destructor may join the builder; the lock makes the joinable check and
  // the join one step.
  std::mutex join_mutex;
  std::atomic<bool> stop{false};

  // Atomics, since workers count while progress() reads them without the mutex.
  std::atomic<std::size_t> done{0}, total{0}, skipped{0}, parsed{0};
  mutable std::mutex mutex;  // guards everything below
  std::condition_variable finished_cv;
  BuildState state = BuildState::Building;
  std::string message;
  std::shared_ptr<const WorldData> world;  // set when ready
  std::vector<ChunkPtr> index_chunks;      // boot order
  std::vector<ChunkPtr> bucket_chunks;     // as they arrive

  // Answers while building come from a snapshot of the documents read so far, merged on a thread of its
  // own at low priority: a query never waits for a merge, it gets the latest snapshot (or nothing yet).
  mutable std::mutex snapshot_mutex;  // guards the snapshot members
  mutable std::shared_ptr<const WorldData> snapshot;
  // Counts bucket chunks only, because current() compares it with the number of buckets that have
  // arrived.
  mutable std::size_t snapshot_docs = 0;
  mutable Clock::time_point snapshot_at{};
  mutable bool snapshot_busy = false;
  mutable std::thread snapshot_thread;

  // held: lines kept back instead of written (for a document whose use is not yet decided).
  void warn(const std::string& rel, const std::string& what, std::vector<std::string>* held = nullptr) const {
    if (held) held->push_back(rel + ": " + what);
    else if (options.warn) options.warn(rel + ": " + what);
  }

  void build();
  // Used ends the build at once. Stale still lets single unchanged documents be reused. Damaged
  // does too, but also forces the cache to be written again.
  enum class CacheStart { Used, Stale, Damaged };
  CacheStart start_from_cache(const std::optional<CacheFile>& cache);
  std::atomic<bool> warm{false};
  ChunkPtr read_chunk(const std::optional<CacheFile>& cache, DocumentChunk::Type type, std::uint8_t pack,
                      std::int32_t bucket, ParseScratch& scratch, bool& reused,
                      std::vector<std::string>* held = nullptr);
  // State, message and world change under one lock, so a reader never sees Ready without its data.
  // On Ready the published chunks are dropped; a snapshot merge still running holds its own
  // references.
  void finish(BuildState final_state, std::string why, std::shared_ptr<const WorldData> data) {
    std::lock_guard lock(mutex);
    state = final_state;
    message = std::move(why);
    world = std::move(data);
    if (final_state == BuildState::Ready) {
      index_chunks.clear();
      bucket_chunks.clear();
    }
    finished_cv.notify_all();
  }
  std::shared_ptr<const WorldData> current(bool& partial) const;
};

// The cache answers alone when every document it was made from is still the same file, unchanged.
WorldIndex::Impl::CacheStart WorldIndex::Impl::start_from_cache(const std::optional<CacheFile>& cache) {
  if (!cache || cache->documents().empty()) return CacheStart::Stale;
  std::size_t buckets = 0, missing = 0;
  for (const CachedDocument& d : cache->documents()) {
    // A document that was missing when the cache was made has an identity with an empty path, so
    // it matches as long as it is still missing, and its appearance makes the cache stale.
    if (identity_now(options.locate, d.identity.rel) != d.identity) return CacheStart::Stale;
    if (d.type == DocumentChunk::Type::Bucket) ++buckets;
    // A length of zero marks a document that gave no chunk; it is counted as skipped, as it was in
    // the build that wrote the cache.
    if (d.length == 0 && d.type == DocumentChunk::Type::Bucket) ++missing;
  }
  auto data = cache->load_world(options.threads ? options.threads : default_thread_count(), options.low_priority);
  if (!data) return CacheStart::Damaged;
  // The counters are set before finish(), so whoever sees Ready also sees final counts.
  total = buckets;
  done = buckets;
  skipped = missing;
  warm = true;
  finish(BuildState::Ready, {}, std::make_shared<const WorldData>(std::move(*data)));
  return CacheStart::Used;
}

// A document's chunk: from the cache when its file is unchanged, else read and parsed. Nothing when it
// cannot be found, read or parsed (then it is warned about once).
ChunkPtr WorldIndex::Impl::read_chunk(const std::optional<CacheFile>& cache, DocumentChunk::Type type,
                                      std::uint8_t pack, std::int32_t bucket, ParseScratch& scratch, bool& reused,
                                      std::vector<std::string>* held) {
  const std::string rel = type == DocumentChunk::Type::Index ? index_rel(pack) : bucket_rel(pack, bucket);
  reused = false;
  if (cache) {
    const DocumentIdentity now = identity_now(options.locate, rel);
    for (std::size_t i = 0; i < cache->documents().size(); ++i) {
      const CachedDocument& d = cache->documents()[i];
      // An entry without a section has nothing to load, so a document skipped earlier is tried
      // again here even when its file is unchanged.
      if (d.identity.rel != rel || d.identity != now || d.length == 0) continue;
      // A section that does not load is no failure: the loop goes on, and the document is read
      // from its file below.
      if (auto chunk = cache->load_chunk(i)) {
        reused = true;
        // Done before the chunk is wrapped as const, after which other threads may share it.
        split_names_by_part(*chunk, options.threads ? options.threads : default_thread_count());
        return std::make_shared<const DocumentChunk>(std::move(*chunk));
      }
    }
  }
  auto found = options.locate ? options.locate(rel) : std::nullopt;
  if (!found) {
    warn(rel, "skipped: not found", held);
    return nullptr;
  }
  std::size_t length = 0;
  auto identity = read_document(*found, rel, scratch, length);
  if (!identity) {
    warn(rel, "skipped: " + identity.error(), held);
    return nullptr;
  }
  // Counted before parsing, so a document that is read but then rejected by the parser is
  // included.
  ++parsed;
  Problems problems;
  auto chunk = type == DocumentChunk::Type::Index ? parse_index_document(scratch, length, pack, problems)
                                                  : parse_bucket_document(scratch, length, pack, bucket, problems);
  if (!chunk) {
    warn(rel, "skipped: " + chunk.error(), held);
    return nullptr;
  }
  // Malformed parts cost only themselves: the rest of the document is kept and one line sums them
  // up.
  if (problems.count) {
    warn(rel, std::to_string(problems.count) + " malformed part" + (problems.count == 1 ? "" : "s") +
                  " left out (first: " + problems.first + ")",
         held);
  }
  chunk.value().identity = std::move(identity.value());
  split_names_by_part(chunk.value(), options.threads ? options.threads : default_thread_count());
  return std::make_shared<const DocumentChunk>(std::move(chunk).value());
}

// Runs on the builder thread: whole cache, then index documents, then buckets in parallel, then
// the merge, and last the cache file.
void WorldIndex::Impl::build() {
  if (options.low_priority) lower_this_thread();
  std::optional<CacheFile> cache;
  if (!options.cache_file.empty()) {
    remove_stale_temporaries(options.cache_file);
    cache = CacheFile::open(options.cache_file);
  }
  const CacheStart start = start_from_cache(cache);
  if (start == CacheStart::Used) return;

  // A merely stale cache does not count as a change yet; each document that could not be reused
  // sets this later.
  bool changed = !cache || start == CacheStart::Damaged;
  ParseScratch scratch;
  std::vector<ChunkPtr> index;
  std::vector<DocumentChunk> placeholders;  // documents that gave nothing, remembered in the cache
  placeholders.reserve(2);
  // As the page boots: pack "60" counts only when pack "30"'s index was read. Both are read at once;
  // pack "60"'s warnings wait for that verdict.
  ChunkPtr read[2];
  bool reused[2] = {false, false};
  std::vector<std::string> held;
  std::thread second([&] {
    if (options.low_priority) lower_this_thread();
    // A scratch of its own, since the other index is parsed into the shared one at the same time.
    ParseScratch own;
    read[1] = read_chunk(cache, DocumentChunk::Type::Index, 1, -1, own, reused[1], &held);
  });
  read[0] = read_chunk(cache, DocumentChunk::Type::Index, 0, -1, scratch, reused[0]);
  // Only after this join may read[1], reused[1] and held be looked at; the thread writes them
  // without a lock.
  second.join();
  for (std::uint8_t pack : {std::uint8_t{0}, std::uint8_t{1}}) {
    changed = changed || !reused[pack];
    if (pack == 1) {
      for (const std::string& line : held) {
        if (options.warn) options.warn(line);
      }
    }
    // If pack 0 fails, the loop ends before pack 1's held warnings are printed, and its chunk is
    // not used. If only pack 1 fails, the build goes on with one index and the placeholder records
    // the gap.
    if (!read[pack]) {
      DocumentChunk& none = placeholders.emplace_back();
      none.type = DocumentChunk::Type::Index;
      none.skipped = true;
      none.pack = pack;
      none.identity = identity_now(options.locate, index_rel(pack));
      break;
    }
    index.push_back(std::move(read[pack]));
  }
  if (index.empty()) {
    finish(BuildState::Failed, "no Pack index document could be read", nullptr);
    return;
  }
  std::vector<const DocumentChunk*> index_views;
  for (const ChunkPtr& c : index) index_views.push_back(c.get());
  const auto needed = needed_buckets(index_views);
  {
    // From here on current() can start snapshots; before this it has no index to merge and returns
    // null.
    std::lock_guard lock(mutex);
    index_chunks = index;
  }
  total = needed.size();

  // Workers claim buckets by raising this counter, so no two get the same one. With three buckets
  // and two workers, 0, 1 and 2 are handed out, and the numbers 3 and 4 end the loops.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> any_changed{false};
  const unsigned threads = options.threads ? options.threads : default_thread_count();
  // One slot per needed bucket, each written by the worker that claimed it, which keeps the order
  // of needed whatever order the documents finish in.
  std::vector<ChunkPtr> chunks(needed.size());
  // The merge's string pools are filled on the way, each document's strings as soon as the ones before it
  // are in, so that little of the merge is left when the last document is parsed.
  PoolsInOrder pools(index_views.size() + needed.size(), threads);
  // Index documents take the first pool slots: with two of them, bucket i goes to slot 2 + i. The
  // merge below gets the same order.
  for (std::size_t c = 0; c < index_views.size(); ++c) pools.add(c, index_views[c]);
  run_on_threads(threads, options.low_priority, [&](unsigned worker) {
    ParseScratch own;
    ParseScratch& local = worker == 0 ? scratch : own;
    for (std::size_t i = next++; i < needed.size() && !stop; i = next++) {
      bool reused = false;
      ChunkPtr chunk = read_chunk(cache, DocumentChunk::Type::Bucket, needed[i].first, needed[i].second, local, reused);
      if (!reused) any_changed = true;
      if (!chunk) {
        ++skipped;
      } else {
        // Published for snapshots in order of arrival, unlike the slots in chunks.
        std::lock_guard lock(mutex);
        bucket_chunks.push_back(chunk);
      }
      chunks[i] = std::move(chunk);
      // A skipped bucket is added as null, because the strings of later documents wait until the
      // slots before them are in.
      pools.add(index_views.size() + i, chunks[i].get());
      pools.advance(worker);
      ++done;
    }
  });
  // A stopped build may have unread slots, so it leaves without merging or calling finish().
  if (stop) return;
  changed = changed || any_changed;

  std::vector<const DocumentChunk*> bucket_views;
  for (const ChunkPtr& c : chunks) bucket_views.push_back(c.get());  // null ones too: as added to the pools
  auto data = std::make_shared<const WorldData>(
      assemble(index_views, bucket_views, threads, options.low_priority, &pools));
  // Published before the cache is written, so queries need not wait for the disk. The local index
  // and chunks keep the documents alive for the writing below, though finish() clears the shared
  // lists.
  finish(BuildState::Ready, {}, data);

  if (changed && !options.cache_file.empty()) {
    // Every document, skipped ones too (no section), so that the next start can tell nothing changed.
    std::vector<DocumentChunk> missing;
    // The reserve is needed: all keeps pointers into this vector, and a reallocation while it
    // grows would leave them dangling.
    missing.reserve(needed.size());
    std::vector<const DocumentChunk*> all;
    for (const ChunkPtr& c : index) all.push_back(c.get());
    for (const DocumentChunk& none : placeholders) all.push_back(&none);
    for (std::size_t i = 0; i < needed.size(); ++i) {
      if (chunks[i]) {
        all.push_back(chunks[i].get());
        continue;
      }
      DocumentChunk& none = missing.emplace_back();
      none.type = DocumentChunk::Type::Bucket;
      none.skipped = true;
      none.pack = needed[i].first;
      none.bucket = needed[i].second;
      none.identity = identity_now(options.locate, bucket_rel(needed[i].first, needed[i].second));
      all.push_back(&none);
    }
    // A failed write only warns; the index stays Ready.
    if (!write_cache(options.cache_file, all, *data)) warn(options.cache_file.string(), "could not be written");
  }
}

std::shared_ptr<const WorldData> WorldIndex::Impl::current(bool& partial) const {
  std::vector<ChunkPtr> index, buckets;
  {
    std::lock_guard lock(mutex);
    partial = state == BuildState::Building;
    // After a failed build this is null, with partial false.
    if (!partial) return world;
    // Only pointers are copied, so the builder's workers are held up briefly and the merge runs
    // without this lock.
    index = index_chunks;
    buckets = bucket_chunks;
  }
  if (index.empty()) return nullptr;
  std::lock_guard lock(snapshot_mutex);
  const auto now = Clock::now();
  // With a snapshot of 40 buckets and 55 arrived, a new merge waits until the old one is 300 ms
  // old; with still 40 it is never due. The first merge has no age to wait for.
  const bool stale = !snapshot || (buckets.size() != snapshot_docs && now - snapshot_at >= kSnapshotAge);
  if (stale && !snapshot_busy && !stop) {
    snapshot_busy = true;
    snapshot_at = now;
    // This cannot deadlock although snapshot_mutex is held: the flag was cleared under that lock,
    // so the thread has already let go of it.
    if (snapshot_thread.joinable()) snapshot_thread.join();  // finished: it cleared snapshot_busy
    snapshot_thread = std::thread([this, index = std::move(index), buckets = std::move(buckets)] {
      if (options.low_priority) lower_this_thread();
      std::vector<const DocumentChunk*> iv, bv;
      for (const ChunkPtr& c : index) iv.push_back(c.get());
      for (const ChunkPtr& c : buckets) bv.push_back(c.get());
      // Merged without a lock, so queries go on getting the previous snapshot meanwhile.
      auto made = std::make_shared<const WorldData>(assemble(iv, bv));
      std::lock_guard done(snapshot_mutex);
      snapshot = std::move(made);
      snapshot_docs = bv.size();
      // Replaces the time set at the launch, so the age runs from the end of the merge and a slow
      // merge is not followed at once by another.
      snapshot_at = Clock::now();
      snapshot_busy = false;
    });
  }
  return snapshot;
}

WorldIndex::WorldIndex(WorldOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.warn) {
    impl_->options.warn = [](std::string_view line) {
      // A string_view need not end in a zero byte, hence the explicit length.
      std::fprintf(stderr, "kelvarin: world index: %.*s\n", static_cast<int>(line.size()), line.data());
    };
  }
}

WorldIndex::~WorldIndex() {
  // Set before the joins, so that workers claim no further buckets and current() launches no
  // further merge.
  impl_->stop = true;
  {
    std::lock_guard lock(impl_->join_mutex);
    if (impl_->builder.joinable()) impl_->builder.join();
  }
  // The thread is moved out and joined without the lock, since it needs snapshot_mutex to store
  // its result; joining under the lock could wait forever.
  std::thread snapshot;
  {
    std::lock_guard lock(impl_->snapshot_mutex);
    snapshot = std::move(impl_->snapshot_thread);
  }
  if (snapshot.joinable()) snapshot.join();
}

void WorldIndex::start() {
  std::call_once(impl_->started, [this] {
    impl_->builder = std::thread([impl = impl_.get()] {
      // An exception leaving a thread's function would end the process; here it becomes the Failed
      // state with its text as the message.
      try {
        impl->build();
      } catch (const std::exception& error) {
        impl->finish(BuildState::Failed, error.what(), nullptr);
      }
    });
  });
}

void WorldIndex::wait() {
  // Without this, waiting on an index that nobody started would block forever.
  start();
  std::unique_lock lock(impl_->mutex);
  impl_->finished_cv.wait(lock, [this] { return impl_->state != BuildState::Building || impl_->stop; });
}

// wait() returns as soon as the state is final, when the cache may still be being written; joining
// the builder covers that too. A second call finds nothing to join.
void WorldIndex::settle() {
  wait();
  std::lock_guard lock(impl_->join_mutex);
  if (impl_->builder.joinable()) impl_->builder.join();
}

// The state is read before the counters, so a Ready state comes with final counts. While building,
// they may be slightly newer than the state.
Progress WorldIndex::progress() const {
  Progress p;
  {
    std::lock_guard lock(impl_->mutex);
    p.state = impl_->state;
    p.message = impl_->message;
  }
  p.done = impl_->done;
  p.total = impl_->total;
  p.skipped = impl_->skipped;
  p.parsed = impl_->parsed;
  p.warm = impl_->warm;
  return p;
}

SearchAnswer WorldIndex::search(std::string_view q, std::size_t limit, std::size_t offset) const {
  bool partial = false;
  auto data = impl_->current(partial);
  SearchAnswer answer;
  // Without data the answer stays empty; partial tells whether that is for now or because the
  // build failed.
  if (data) answer = search_world(*data, fold_query(q), limit, offset);
  answer.partial = partial;
  return answer;
}

RouteAnswer WorldIndex::route(std::int32_t from, std::int32_t to) const {
  bool partial = false;
  auto data = impl_->current(partial);
  RouteAnswer answer;
  // With no data, reachable stays false, so callers need partial to tell an unfinished index from
  // a real lack of a way.
  if (data) answer = route_world(*data, from, to);
  answer.partial = partial;
  return answer;
}

bool WorldIndex::has_map(std::int32_t id) const {
  bool partial = false;
  auto data = impl_->current(partial);
  return data && data->map_index(id) >= 0;
}

// Counts the final world only, not the chunks or a snapshot that is still held.
std::size_t WorldIndex::memory_bytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->world ? impl_->world->memory_bytes() : 0;
}

}  // namespace kelvarin::world
