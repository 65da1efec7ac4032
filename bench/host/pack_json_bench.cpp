// read_pack_json of a large Chinese Bucket document, against read() of the same file; the diag/ cases
// split the command into its steps to show where the time goes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "baseline.h"
#include "fixture.h"
#include "ratio_report.h"
#include "core/read_pack_json.h"
#include "core/utf8.h"
#include "result_text.h"

namespace kelvarin::bench {
namespace {

// Times read_pack_json from call to finished text, and a plain read of the same file as its
// baseline. Three further cases time reading, UTF-8 validation and the copy into a string
// separately, so a slow command can be traced to a step. Only the whole command is entered in the
// comparisons here; the step cases just report their times. A failed command ends its loop with
// the result's own text as the error.
void BM_ReadPackJson(benchmark::State& state) {
  const auto app = fixture_state();
  for (auto _ : state) {
    Result<std::string> result = read_pack_json(*app, "30", kBucketRel);
    if (!result.ok()) {
      state.SkipWithError(text_of(result).c_str());
      break;
    }
    benchmark::DoNotOptimize(text_of(result).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBucketBytes));
}

void BM_ReadBucketBaseline(benchmark::State& state) {
  const auto path = fixture_root() / kBucketRel;
  for (auto _ : state) benchmark::DoNotOptimize(read_into_fresh_buffer(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBucketBytes));
}

// The read result goes out of scope in each iteration, so its release is timed along with the
// read.
void BM_DiagReadFile(benchmark::State& state) {
  const auto path = fixture_root() / kBucketRel;
  for (auto _ : state) {
    auto read = read_file(path);
    benchmark::DoNotOptimize(read.value()->data());
  }
}

// The file is read once, before the loop, so the timing covers validation of bytes already in
// memory.
void BM_DiagValidate(benchmark::State& state) {
  const auto read = read_file(fixture_root() / kBucketRel);
  for (auto _ : state) benchmark::DoNotOptimize(validate_utf8(read.value()->data(), read.value()->size()));
}

// The copy of the document into the command's std::string result.
void BM_DiagCopyToString(benchmark::State& state) {
  const auto read = read_file(fixture_root() / kBucketRel);
  for (auto _ : state) {
    // Builds a new string per iteration, so allocating and freeing 5 MiB count as well as the
    // copy. The read result stays outside the loop because the view points into it.
    std::string text(read.value()->view());
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK(BM_ReadPackJson)->Name("pack_json/read_pack_json")->UseRealTime();
BENCHMARK(BM_ReadBucketBaseline)->Name("pack_json/read_baseline")->UseRealTime();
BENCHMARK(BM_DiagReadFile)->Name("diag/pack_json/read_file")->UseRealTime();
BENCHMARK(BM_DiagValidate)->Name("diag/pack_json/validate_utf8")->UseRealTime();
BENCHMARK(BM_DiagCopyToString)->Name("diag/pack_json/copy_to_string")->UseRealTime();

// push_back returns void, so the comma expression supplies true as the value of the constant while
// the comparison is added as a side effect.
const bool registered =
    (comparisons().push_back({"read_pack_json, 5 MB Chinese Bucket document", "pack_json/read_pack_json",
                              "pack_json/read_baseline", Comparison::Kind::kAtMost, 1.5}),
     true);

}  // namespace
}  // namespace kelvarin::bench
