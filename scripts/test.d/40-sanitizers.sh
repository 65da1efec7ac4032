#!/usr/bin/env bash
# The core, the pack tools and their tests under ASan+UBSan (build-asan), then the concurrent tests of
# the asset scheme and the world index under TSan (build-tsan). Neither build has the GTK host. The huge-file tests measure
# memory, which means nothing under a sanitizer, so they are left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
failed=()

configure() {
  local dir=$1 flags=$2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARIN_GUI=OFF -DKELVARIN_WERROR=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" >/dev/null
}

export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "--- ASan+UBSan: build-asan"
start=$SECONDS
configure build-asan "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300 -LE huge || failed+=(asan)
echo "--- ASan+UBSan took $((SECONDS - start)) s"

echo "--- TSan: build-tsan"
start=$SECONDS
configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
cmake --build build-tsan -j "$jobs" --target kelvarin_core_tests kelvarin_pyramid_tests kelvarin_load_tests kelvarin_world_tests \
  kelvarin_player_tests
# The scheme's tests (the music cache and the worker stages run concurrently), the load tests, the
# world index (its build threads, queries while it builds, the cache), and the pyramids (builds beside
# requests for their tiles, the tile store, the decoding thread), and the player's database (its WAL
# copied back on a worker beside the writes).
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(AssetScheme|AssetSchemeConcurrency|AssetLoad|World[A-Za-z]*|PyramidServiceTest|TileStore|ReadAheadRows|PlayerStoreConcurrency)\.' || failed+=(tsan)
echo "--- TSan took $((SECONDS - start)) s"
[ ${#failed[@]} -eq 0 ] || { echo "sanitizer runs with failures: ${failed[*]}"; exit 1; }
