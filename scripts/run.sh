#!/usr/bin/env bash
# Installs what is missing, builds, and opens the window on the built-in demo world.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec ./build/host/kelvarin
