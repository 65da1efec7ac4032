#!/usr/bin/env bash
# The Debian package and the install tree, made from what scripts/test.sh built into build/ (KELVARIN_BUILD_DIR
# overrides): cpack's .deb holds both programs, the desktop entry, the icons, the metainfo, the man pages, the
# pack format and the copyright file; its Depends are real and resolvable; the entry and the metainfo validate;
# the packaged programs run. `cmake --install` puts the same files in place.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KELVARIN_BUILD_DIR:-build}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvarin-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "60-package: $*" >&2; failures=$((failures + 1)); }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "60-package: no configured build in $build" >&2; exit 1; }
arch=$(dpkg --print-architecture)
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; exit 1; }
deb="$scratch/out/kelvarin_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "60-package: cpack made no $(basename "$deb"):" >&2; ls "$scratch/out" >&2; exit 1; }

# Contents: exactly these files.
expected=(
  ./usr/bin/kelvarin
  ./usr/bin/kelvarin-pack
  ./usr/share/applications/org.kelvarin.Kelvarin.desktop
  ./usr/share/doc/kelvarin/copyright
  ./usr/share/doc/kelvarin/pack-format.md
  ./usr/share/man/man1/kelvarin-pack.1.gz
  ./usr/share/man/man1/kelvarin.1.gz
  ./usr/share/metainfo/org.kelvarin.Kelvarin.metainfo.xml
)
for size in 16 24 32 48 64 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/org.kelvarin.Kelvarin.png")
done
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  fail "package contents differ (< expected, > found):"
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelvarin ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for need in libwebkit2gtk-4.1-0 libgtk-3-0 libsoup-3.0-0 libpng16-16 libwebp7 \
            libsqlite3-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need: $depends"
done
dpkg-deb -I "$deb" >"$scratch/info" || fail "dpkg-deb -I cannot read the package"
# apt-get install ./kelvarin_….deb, simulated here and on a machine with no packages at all (an empty dpkg
# status), which resolves every Depends and Recommends from the Debian archive when apt's lists are present.
apt_sim() { apt-get -s -o Debug::NoLocking=1 "$@" install "$deb" >"$scratch/apt.log" 2>&1; }
apt_sim --no-install-recommends || { fail "apt-get cannot install the package:"; tail -20 "$scratch/apt.log" >&2; }
: >"$scratch/empty-status"
if apt-cache show libwebkit2gtk-4.1-0 >/dev/null 2>&1; then
  if apt_sim -o Dir::State::status="$scratch/empty-status"; then
    for need in kelvarin libwebkit2gtk-4.1-0 gstreamer1.0-plugins-good fonts-noto-cjk; do
      grep -q "^Inst $need " "$scratch/apt.log" || fail "a fresh install would not bring $need"
    done
  else
    fail "apt-get cannot install the package on an empty system:"
    grep -E '^ |^E:' "$scratch/apt.log" | tail -20 >&2
  fi
else
  echo "60-package: apt has no package lists; the fresh-machine install is not simulated"
fi

# The packaged files: the programs run, the entry, the metainfo and the man pages validate.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for exe in kelvarin kelvarin-pack; do
  file -b "$root/usr/bin/$exe" | grep -q 'ELF 64-bit.*, stripped' || fail "$exe is not a stripped ELF program"
  if ldd "$root/usr/bin/$exe" | grep -q 'not found'; then fail "$exe needs a library that is missing"; fi
done
# The packaged window looks for packs in the user's and the system's folders, never in this build's.
build_abs=$(cd "$build" && pwd)
! grep -qaF "$build_abs" "$root/usr/bin/kelvarin" || fail "the packaged kelvarin names the build folder $build_abs"
grep -qaF /usr/share/kelvarin "$root/usr/bin/kelvarin" || fail "the packaged kelvarin lacks the system pack folder"
[ "$("$root/usr/bin/kelvarin-pack" --version)" = "kelvarin-pack $version" ] || fail "kelvarin-pack --version is wrong"
"$root/usr/bin/kelvarin-pack" check "$build/demo-world" >/dev/null 2>"$scratch/check.err" ||
  fail "the packaged kelvarin-pack does not pass the demo world"
[ ! -s "$scratch/check.err" ] || fail "kelvarin-pack check wrote to stderr off a terminal: $(cat "$scratch/check.err")"
# The packaged window starts and keeps running (timeout ends it) and makes its data directory.
if [ -n "${DISPLAY:-}" ]; then
  status=0
  # Under the environment every test that starts the program shares (one definition, in the e2e harness).
  mapfile -t test_env < <(node --input-type=module -e \
    "const { TEST_ENV } = await import('./tests/e2e/lib/program.mjs');
     for (const [k, v] of Object.entries(TEST_ENV)) console.log(k + '=' + v);")
  [ ${#test_env[@]} -gt 0 ] || fail "no test environment from tests/e2e/lib/program.mjs"
  env -u WAYLAND_DISPLAY "${test_env[@]}" XDG_DATA_HOME="$scratch/data" timeout 8 "$root/usr/bin/kelvarin" \
    >"$scratch/window.log" 2>&1 || status=$?
  [ "$status" -eq 124 ] || { fail "the packaged kelvarin exited with $status within 8 s:"; tail -20 "$scratch/window.log" >&2; }
  [ -d "$scratch/data/org.kelvarin.Kelvarin" ] || fail "the packaged kelvarin made no data directory"
else
  echo "60-package: no display; the packaged window is not started"
fi
desktop-file-validate "$root/usr/share/applications/org.kelvarin.Kelvarin.desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.kelvarin.Kelvarin.metainfo.xml" ||
  fail "metainfo does not validate"
grep -q '<launchable type="desktop-id">org.kelvarin.Kelvarin.desktop</launchable>' \
  "$root/usr/share/metainfo/org.kelvarin.Kelvarin.metainfo.xml" || fail "metainfo does not launch the desktop entry"
grep -q '<project_license>MIT</project_license>' "$root/usr/share/metainfo/org.kelvarin.Kelvarin.metainfo.xml" ||
  fail "metainfo names no project_license MIT"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$root/usr/share/doc/kelvarin/copyright" ||
  fail "the copyright file is not in the machine-readable format"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.kelvarin.Kelvarin.metainfo.xml" ||
  fail "metainfo names another release than $version"
for page in kelvarin kelvarin-pack; do
  man_file="$root/usr/share/man/man1/$page.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page has warnings: $warnings"
  ! zgrep -q '@[A-Z_]*@' "$man_file" || fail "man page $page has an unfilled @VARIABLE@"
done
# Each subcommand the program offers is in its man page.
for cmd in $("$root/usr/bin/kelvarin-pack" --help | sed -n 's/^ *\(usage: \)\{0,1\}kelvarin-pack \([a-z][a-z]*\) .*/\2/p'); do
  zgrep -q "^\.B kelvarin\\\\-pack $cmd" "$root/usr/share/man/man1/kelvarin-pack.1.gz" ||
    fail "kelvarin-pack $cmd is missing from its man page"
done

# cmake --install: the same files under a prefix of our choosing.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for rel in bin/kelvarin bin/kelvarin-pack share/man/man1/kelvarin-pack.1.gz share/metainfo/org.kelvarin.Kelvarin.metainfo.xml; do
  [ -f "$scratch/prefix/$rel" ] || fail "cmake --install did not install $rel"
done

[ "$failures" -eq 0 ] || { echo "60-package: $failures failures" >&2; exit 1; }
echo "60-package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) passed"
