#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: each step in scripts/test.d/ in order.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
bash scripts/build.sh -DKELVARIN_WERROR=ON || exit 1

failed=()
passed=0
for step in scripts/test.d/*.sh; do
  name=$(basename "$step" .sh)
  echo "=== $name"
  if bash scripts/with-xvfb.sh bash "$step" </dev/null; then
    passed=$((passed + 1))
  else
    failed+=("$name")
  fi
done
echo "steps: $passed passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
[ ${#failed[@]} -eq 0 ]
