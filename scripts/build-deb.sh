#!/usr/bin/env bash
# Builds the Debian source and binary packages of this tree as a distribution
# would, from a copy of the files git knows of (and new ones not ignored): every
# copied file's time and mode fixed, SOURCE_DATE_EPOCH the last commit's time,
# and dpkg-buildpackage on the copy, so that two builds of one commit give the
# same .deb byte for byte. Writes the .dsc, the source tarball, the .deb files,
# the .buildinfo, the .changes and the build's log into OUT_DIR.
#
#   scripts/build-deb.sh OUT_DIR [dpkg-buildpackage options]   (default: -us -uc)
#
# DEB_BUILD_OPTIONS and DEB_BUILD_PROFILES pass through (nocheck: no suites);
# the build runs on every CPU unless DEB_BUILD_OPTIONS names parallel=N.
set -euo pipefail
out=${1:?usage: build-deb.sh OUT_DIR [dpkg-buildpackage options]}
shift
options=("$@")
[ ${#options[@]} -ne 0 ] || options=(-us -uc)
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$root/debian/changelog" -STimestamp)
fi
export SOURCE_DATE_EPOCH
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/corbelle-$version
mkdir "$src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  (cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$src"
fi
chmod -R u+rwX,go+rX,go-w "$src"
find "$src" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

status=0
(cd "$src" && dpkg-buildpackage "${options[@]}") >"$out/build.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 40 "$out/build.log" >&2
  echo "build-deb: dpkg-buildpackage failed (status $status); the whole log is $out/build.log" >&2
  exit "$status"
fi
find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.ddeb' -o -name '*.dsc' \
  -o -name '*.tar.*' -o -name '*.buildinfo' -o -name '*.changes' \) \
  -exec mv -f {} "$out/" \; -exec basename {} \; | sed "s|^|$out/|"
