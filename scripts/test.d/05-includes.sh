#!/usr/bin/env bash
# The host's includes run one way (scripts/check-includes.sh); first the check itself is shown each fault
# it exists for, in a small tree of its own, so that a check that stopped seeing them fails here too.
set -euo pipefail
cd "$(dirname "$0")/../.."
check=scripts/check-includes.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# A tree of rooms that run one way, then each fault added to a copy of it: "fault|file|line|what it says".
mkdir -p "$tree/good/core/world" "$tree/good/shell"
echo '#include "core/result.h"' >"$tree/good/core/world/index.h"
echo '#include <vector>' >"$tree/good/core/result.h"
printf '#include "core/world/index.h"\n#include "shell/shell.h"\n' >"$tree/good/main.cpp"
echo '#include <gtk/gtk.h>' >"$tree/good/shell/shell.h"
bash "$check" "$tree/good" >/dev/null || { echo "the check refuses a tree that runs one way"; exit 1; }

faults=(
  'a cycle between folders|core/result.h|#include "core/world/index.h"|which includes it back'
  'core including the toolkit|core/result.h|#include <glib.h>|core includes the toolkit header <glib.h>'
  'core including the shell|core/world/index.h|#include "shell/shell.h"|of the room shell'
  'core including the app layer|core/result.h|#include "main.cpp"|of the room app'
  'an include beside the includer|core/world/index.h|#include "index.h"|not written from the host'"'"'s root'
)
for fault in "${faults[@]}"; do
  IFS='|' read -r what file line says <<<"$fault"
  rm -rf "$tree/bad" && cp -r "$tree/good" "$tree/bad"
  echo "$line" >>"$tree/bad/$file"
  if bash "$check" "$tree/bad" >"$tree/out" || ! grep -qF "$says" "$tree/out"; then
    echo "the include check misses $what:"
    cat "$tree/out"
    exit 1
  fi
done

bash "$check"
