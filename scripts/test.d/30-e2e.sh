#!/usr/bin/env bash
# The real window driven through WebKitWebDriver (tests/e2e), on what scripts/test.sh built into build/
# (KELVARIN_BUILD_DIR overrides). Each test file starts its own driver on a free loopback port; the
# display and the D-Bus session come from scripts/with-xvfb.sh. The window screenshot is kept in
# build/artifacts/e2e-window.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
export KELVARIN_BUILD_DIR=${KELVARIN_BUILD_DIR:-build}
for need in "$KELVARIN_BUILD_DIR/host/kelvarin-automation" /usr/bin/WebKitWebDriver; do
  [ -x "$need" ] || { echo "30-e2e: $need is missing" >&2; exit 1; }
done
[ -d "$KELVARIN_BUILD_DIR/demo-world/pack30" ] || { echo "30-e2e: no demo world in $KELVARIN_BUILD_DIR" >&2; exit 1; }
# Each file runs its windows one after another; at most four windows at once keep llvmpipe's share sane.
jobs=$(( $(nproc) / 2 ))
jobs=$(( jobs < 1 ? 1 : jobs > 4 ? 4 : jobs ))
node --test --test-concurrency="$jobs" --test-timeout=180000 --test-reporter=spec tests/e2e/
