#!/usr/bin/env bash
# Builds and runs every benchmark and prints each case's ratio against a baseline measured in the same run.
# Benchmarks are not tests: nothing here fails on a missed budget. BUILD_DIR (default build/) as for build.sh;
# KELVARIN_BENCH_WORLD names the 30 000-map world (generated there by kelvarin-pack when missing).
#   bash scripts/bench.sh [host|page|window|frames ...] [--case NAME,...] [--mode gpu,cpu,...]   (default: the first three)
# "window" runs the real-window benchmarks and then the frame-time cases (bench/window/frames.mjs); "frames" runs
# only those. --case and --mode (and frames.mjs's other options) go to frames.mjs, and make "window" run only it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export KELVARIN_BUILD_DIR=$PWD/$BUILD_DIR
parts=()
frame_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --*) frame_args+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
    *) parts+=("$1"); shift ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(host page window)
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

bash scripts/build.sh
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
export KELVARIN_BENCH_SUMMARY=$summary

if wants host; then
  echo "=== host (Google Benchmark)"
  cmake --build "$BUILD_DIR" --target kelvarin_host_bench -j "$(nproc)"
  "$BUILD_DIR/bench/kelvarin_host_bench"
fi
if wants page; then
  echo "=== page (headless Chromium)"
  world=${KELVARIN_BENCH_WORLD:-/tmp/world30k}
  if [ ! -f "$world/pack60/data/index.enc" ]; then "$BUILD_DIR/tools/kelvarin-pack" demo "$world" --maps 30000; fi
  node bench/page/run.mjs --world "$world"
fi
if wants window || wants frames; then
  cmake --build "$BUILD_DIR" --target kelvarin_window_bench_tools -j "$(nproc)"
  if wants window && [ ${#frame_args[@]} -eq 0 ]; then
    echo "=== real window (WebKitGTK under Xvfb)"
    bash scripts/with-xvfb.sh node bench/window/run.mjs </dev/null
  fi
  echo "=== real window: frame times (WebKitGTK under Xvfb)"
  bash scripts/with-xvfb.sh node bench/window/frames.mjs ${frame_args[@]+"${frame_args[@]}"} </dev/null
fi

echo
echo "=== all ratios (subject against its same-run baseline)"
column -t -s $'\t' -N "part,case,subject,baseline,ratio,budget,verdict" "$summary"
