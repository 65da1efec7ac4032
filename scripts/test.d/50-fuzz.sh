#!/usr/bin/env bash
# Fuzzes the core's pure rules (range parsing, pack paths, UTF-8, content types, page assets, tile paths,
# map images read in rows) with libFuzzer under ASan and UBSan, FUZZ_SECONDS (default 20) per target, in
# its own clang build.
# Inputs found along the way stay in build-fuzz/fuzz-work/; crashing inputs land in build-fuzz/fuzz-findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}
targets=(parse_range pack_path utf8 content_type page_asset tile_path image_rows)
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARIN_GUI=OFF \
  -DKELVARIN_FUZZ=ON -DKELVARIN_WERROR=ON "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/fuzz-findings"
failed=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work"
  dict=()
  [ -f "tests/fuzz/dict/$t.dict" ] && dict=("-dict=tests/fuzz/dict/$t.dict")
  # The first directory receives new inputs; the seed corpus in the tree is only read.
  if "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$t-" "${dict[@]}" \
      "$work" "tests/fuzz/corpus/$t" >"$build/fuzz-$t.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log")
    edges=$(grep -o 'cov: [0-9]*' "$build/fuzz-$t.log" | tail -1 | cut -d' ' -f2)
    echo "fuzz_$t: ${runs:-?} inputs in ${seconds}s, ${edges:-?} edges, $(ls "$work" | wc -l) inputs kept, no finding"
  else
    echo "fuzz_$t: FINDING (log: $build/fuzz-$t.log)"
    grep -E "check failed|ERROR:|SUMMARY:|^  " "$build/fuzz-$t.log" | head -20 || true
    failed+=("$t")
  fi
done
[ ${#failed[@]} -eq 0 ]
