#!/usr/bin/env bash
# The host's includes run one way. Each folder of the host is a room (core, core/world, core/pyramid,
# core/player, media, shell, the app layer at the top); the check fails when
#   - two rooms include each other, directly or through others (a cycle between folders);
#   - a room of core/ includes shell/ or the app layer, or a GTK, WebKit or GLib header;
#   - one of our headers is included other than from the one root (host/): "core/world/world_index.h".
# Usage: check-includes.sh [HOST_DIR]  (default: host/ of this repository)
set -euo pipefail
host=${1:-"$(dirname "$0")/../host"}
host=$(cd "$host" && pwd)

# One line per include of ours: "from-room to-room file:line"; problems of spelling and toolkit are printed
# straight away and counted.
problems=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
toolkit_re='^(gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|JavaScriptCore|glib|gio|gobject|libsoup)[/.-]'

room_of() {  # the folder of a path below $host, "app" for the top
  local dir
  dir=$(dirname "${1#"$host"/}")
  [ "$dir" = . ] && dir=app
  printf '%s' "$dir"
}

mapfile -d '' files < <(find "$host" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
for file in "${files[@]}"; do
  from=$(room_of "$file")
  rel=${file#"$host"/}
  line_no=0
  while IFS= read -r line; do
    line_no=$((line_no + 1))
    [[ $line =~ $include_re ]] || continue
    kind=${BASH_REMATCH[1]}
    name=${BASH_REMATCH[2]}
    if [ "$kind" = "<" ]; then
      if [[ $from == core* ]] && [[ $name =~ ^(gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|JavaScriptCore|glib|gio|gobject|libsoup)[/.-] ]]; then
        echo "$rel:$line_no: core includes the toolkit header <$name>"
        problems=$((problems + 1))
      fi
      continue
    fi
    # Ours when it names a file of the host, from the root or (a mistake) beside the includer.
    if [ -f "$host/$name" ]; then
      target="$host/$name"
    elif [ -f "$(dirname "$file")/$name" ]; then
      target="$(dirname "$file")/$name"
    else
      continue  # generated or third-party
    fi
    if [ "$target" != "$host/$name" ]; then
      echo "$rel:$line_no: \"$name\" is not written from the host's root"
      problems=$((problems + 1))
    fi
    to=$(room_of "$target")
    if [[ $from == core* ]] && [[ $to != core* ]]; then
      echo "$rel:$line_no: core includes \"$name\" of the room $to"
      problems=$((problems + 1))
    fi
    [ "$from" != "$to" ] && echo "$from $to $rel:$line_no" >>"$edges"
  done <"$file"
done

# Rooms that reach each other: the transitive closure of the room graph, then every edge inside a cycle.
cycles=$(awk '
  { if (!(($1, $2) in edge)) edge[$1, $2] = $3; room[$1]; room[$2] }
  END {
    for (a in room) for (b in room) reach[a, b] = ((a, b) in edge)
    for (k in room) for (a in room) if (reach[a, k]) for (b in room) if (reach[k, b]) reach[a, b] = 1
    for (pair in edge) {
      split(pair, ab, SUBSEP)
      if (reach[ab[2], ab[1]]) printf "%s: the room %s includes %s, which includes it back\n", edge[pair], ab[1], ab[2]
    }
  }' "$edges" | sort)
if [ -n "$cycles" ]; then
  echo "$cycles"
  problems=$((problems + $(wc -l <<<"$cycles")))
fi

if [ "$problems" -gt 0 ]; then
  echo "check-includes: $problems problem(s) in $host"
  exit 1
fi
echo "check-includes: the host's includes run one way"
