#!/usr/bin/env bash
# C++ unit and window tests.
set -euo pipefail
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600
