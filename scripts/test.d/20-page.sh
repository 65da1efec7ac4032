#!/usr/bin/env bash
# Browser tests of the World browser page (headless Chromium through playwright-core).
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test --test-timeout=180000 --test-reporter=spec tests/page/
