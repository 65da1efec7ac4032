#!/usr/bin/env bash
# Browser tests of the World browser page (headless Chromium through playwright-core). The timeout also bounds a
# whole file: the longest takes about 50 s on two cores, and a loaded machine has been seen to take over 180.
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test --test-timeout=600000 --test-reporter=spec tests/page/
