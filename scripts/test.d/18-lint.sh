#!/usr/bin/env bash
# ESLint (eslint.config.js): the page's modules with no undefined or unused names and imports that never run in
# a circle; the tests' and benchmarks' JS with no unused names.
set -euo pipefail
cd "$(dirname "$0")/../.."
npx --no-install eslint --max-warnings 0 .
