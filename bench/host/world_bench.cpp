// The world index over 30 000 maps (> 400 MB of Bucket documents): a cold build against reading and
// parsing every document on the same threads, a warm start from the cache against the cold build, and the
// index's size against the documents'.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>

#include "core/world/build_threads.h"
#include "core/world/document_parse.h"
#include "ratio_report.h"
#include "world_fixture.h"

namespace kelvarin::bench {
namespace {

using world::WorldIndex;

std::vector<std::string> all_documents() {
  // index_world_buckets() holds Bucket documents only, so the two index documents are added by
  // hand to make the baseline's input whole.
  std::vector<std::string> docs{"pack30/data/index.enc", "pack60/data/index.enc"};
  for (const std::string& rel : index_world_buckets()) docs.push_back(rel);
  return docs;
}

// Every string's bytes are read, so that the parse is not cut short by laziness anywhere.
std::uint64_t touch(simdjson::dom::element value) {
  // Starting at 1 makes numbers, booleans and null count too. {"a":"b"} gives 1 + 97 for the
  // object and its key and 1 + 98 for the value, 197 in all. The unsigned char casts keep UTF-8
  // bytes above 127 from counting as negative.
  std::uint64_t sum = 1;
  simdjson::dom::array array;
  simdjson::dom::object object;
  std::string_view text;
  if (value.get_array().get(array) == simdjson::SUCCESS) {
    for (simdjson::dom::element item : array) sum += touch(item);
  } else if (value.get_object().get(object) == simdjson::SUCCESS) {
    for (simdjson::dom::key_value_pair member : object) {
      for (char c : member.key) sum += static_cast<unsigned char>(c);
      sum += touch(member.value);
    }
  } else if (value.get_string().get(text) == simdjson::SUCCESS) {
    for (char c : text) sum += static_cast<unsigned char>(c);
  }
  return sum;
}

void BM_ParseBaseline(benchmark::State& state) {
  const std::vector<std::string> docs = all_documents();
  const auto root = index_world_root();
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> sum{0};
    // The workers use next and sum by reference, so run_on_threads has to return only once they
    // have finished. Each next++ hands an index to exactly one worker.
    world::run_on_threads(index_world_threads(), false, [&](unsigned) {
      world::ParseScratch scratch;
      for (std::size_t i = next++; i < docs.size(); i = next++) {
        std::size_t length = 0;
        if (!world::read_document(root / docs[i], docs[i], scratch, length)) continue;
        simdjson::dom::element doc;
        // With false, simdjson makes no padded copy, so SIMDJSON_PADDING bytes must be allocated
        // past length. doc points into the parser, which this thread's next parse overwrites, so
        // touch() has to run first.
        if (scratch.parser.parse(scratch.bytes.data(), length, false).get(doc) == simdjson::SUCCESS) sum += touch(doc);
      }
    });
    benchmark::DoNotOptimize(sum.load());
  }
  state.counters["docs_mb"] = static_cast<double>(index_world_bucket_bytes()) / (1 << 20);
  state.counters["threads"] = index_world_threads();
}

// Keeps a partial build from being timed as a full one: a skipped document, or a total other than
// the number of Bucket documents, fails the case. SkipWithError does not leave the benchmark loop
// by itself, so callers break on false.
bool built_ok(benchmark::State& state, const WorldIndex& index) {
  const world::Progress p = index.progress();
  if (p.state != world::BuildState::Ready || p.skipped != 0 || p.total != index_world_buckets().size()) {
    state.SkipWithError("the index world did not build cleanly");
    return false;
  }
  return true;
}

// Each case runs one iteration per repetition; the index outlives it, so its teardown (and any cache
// write) is not timed.
void BM_ColdBuild(benchmark::State& state, bool low_priority) {
  std::size_t memory = 0;
  std::unique_ptr<WorldIndex> keep;
  for (auto _ : state) {
    keep = std::make_unique<WorldIndex>(index_world_options({}, low_priority));
    keep->start();
    keep->wait();
    if (!built_ok(state, *keep)) break;
    memory = keep->memory_bytes();
  }
  state.counters["index_mb"] = static_cast<double>(memory) / (1 << 20);
  // The counter that the last comparison below checks: 105 MB of index over 420 MB of documents
  // gives 0.25, within the budget of 0.3.
  state.counters["memory_ratio"] = static_cast<double>(memory) / static_cast<double>(index_world_bucket_bytes());
}

const std::filesystem::path& cache_file() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "kelvarin-index-bench-cache.bin";
    std::filesystem::remove(p);
    WorldIndex index(index_world_options(p));
    index.wait();
    return p;
  }();
  return path;
}

void BM_WarmStart(benchmark::State& state) {
  const auto& path = cache_file();
  std::unique_ptr<WorldIndex> keep;
  for (auto _ : state) {
    keep = std::make_unique<WorldIndex>(index_world_options(path));
    keep->start();
    keep->wait();
    if (!built_ok(state, *keep)) break;
    // A cold build would pass built_ok() as well, so without this check an unused cache would be
    // reported as a slow warm start.
    if (!keep->progress().warm) {
      state.SkipWithError("the cache was not used");
      break;
    }
  }
  state.counters["cache_mb"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

// One document changed: it alone is parsed again, the rest merged from the cached chunks.
void BM_OneDocumentChanged(benchmark::State& state) {
  const auto& path = cache_file();
  // The index writes its cache again after the build. Working on a copy keeps the altered
  // timestamp out of the file that BM_WarmStart uses.
  const auto copy = path.string() + ".changed";
  const auto bucket = index_world_root() / index_world_buckets().front();
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  const auto stamp = std::filesystem::last_write_time(bucket);
  std::filesystem::last_write_time(bucket, stamp + std::chrono::seconds(1));
  std::unique_ptr<WorldIndex> keep;
  for (auto _ : state) {
    keep = std::make_unique<WorldIndex>(index_world_options(copy));
    keep->start();
    keep->wait();
  }
  const world::Progress p = keep->progress();
  keep.reset();  // waits for its cache write
  // The timestamp and the copy are dealt with before the check below, so a failed case also leaves
  // the world as it was. The copy can go only after reset(), or the pending write could bring it
  // back.
  std::filesystem::last_write_time(bucket, stamp);
  std::filesystem::remove(copy);
  if (p.state != world::BuildState::Ready || p.parsed != 1) state.SkipWithError("not exactly one document parsed again");
}

void BM_ColdBuildNormal(benchmark::State& state) { BM_ColdBuild(state, false); }
void BM_ColdBuildIdle(benchmark::State& state) { BM_ColdBuild(state, true); }

// UseRealTime because the work runs on other threads, whose CPU time the main thread's clock would
// miss. Iterations(1) keeps the library from choosing a count itself; a second cold build would
// destroy the previous index inside the timed loop.
BENCHMARK(BM_ParseBaseline)->Name("world/read_and_parse_baseline")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ColdBuildNormal)->Name("world/cold_build")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ColdBuildIdle)->Name("diag/world/cold_build_sched_idle")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WarmStart)->Name("world/warm_start")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneDocumentChanged)->Name("diag/world/one_document_changed")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Initialising this constant fills the list at start-up. Subject and baseline strings have to
// match the Name() strings above exactly.
const bool registered = [] {
  comparisons().push_back({"world index: cold build, 30 000 maps", "world/cold_build",
                           "world/read_and_parse_baseline", Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"  diag: cold build under SCHED_IDLE", "diag/world/cold_build_sched_idle",
                           "world/read_and_parse_baseline", Comparison::Kind::kAtMost, 1.5});
  comparisons().push_back({"world index: warm start from the cache", "world/warm_start", "world/cold_build",
                           Comparison::Kind::kAtMost, 0.05});
  comparisons().push_back({"  diag: one document changed since the cache", "diag/world/one_document_changed",
                           "world/cold_build", Comparison::Kind::kAtMost, 1.0});
  // There is no baseline because the counter is already a ratio; its name must match the key set
  // in BM_ColdBuild.
  comparisons().push_back({"world index: memory / Bucket documents' size", "world/cold_build", "",
                           Comparison::Kind::kCounterAtMost, 0.3, "memory_ratio"});
  return true;
}();

}  // namespace
}  // namespace kelvarin::bench
