#!/usr/bin/env bash
# The program and its demo world built from scratch with Ninja (build-ninja), as scripts/build.sh builds them
# with Make: each generator has its own ways to get the build order wrong.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${NINJA_BUILD_DIR:-build-ninja}
rm -rf "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARIN_WERROR=ON >/dev/null
start=$SECONDS
cmake --build "$dir" -j "$(nproc)" --target kelvarin >"$dir/build.log" 2>&1 ||
  { tail -40 "$dir/build.log"; exit 1; }
[ -f "$dir/demo-world/pack30/data/index.enc" ] || { echo "15-ninja: no demo world in $dir" >&2; exit 1; }
echo "ninja build of kelvarin and its demo world: $((SECONDS - start)) s"
