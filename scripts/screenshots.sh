#!/usr/bin/env bash
# Makes every picture of the editor in docs/ from the bundled sample, copied
# into a folder of its own so that no build folder shows in them, under Xvfb.
# Run it again after any change to the window:
#   scripts/screenshots.sh [BIN]     (BIN: the built programs, build/dev/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build/dev/bin}" && pwd)"
docs="$PWD/docs"
for program in Corbelle corbelle-cli; do
  [ -x "$bin/$program" ] || { echo "screenshots.sh: $bin/$program is not built" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "screenshots.sh: xvfb-run is missing" >&2; exit 1; }

sample=/tmp/corbelle-sample
rm -rf "$sample"
mkdir -p "$sample"
cp "$bin/setting.ini" "$bin/R1.GRP" "$bin/R1.IDX" "$sample/"
# An edited copy of the sample to compare with: 艾琳 two levels up, more
# experience, and 罗兰's 称号.
cp "$sample/R1.GRP" "$sample/R2.GRP"
cp "$sample/R1.IDX" "$sample/R2.IDX"
cli() { "$bin/corbelle-cli" --layout "$sample/setting.ini" --pair "$sample/R2.GRP" "$sample/R2.IDX" "$@" >/dev/null; }
cli set 1 0 2 14
cli set 1 0 3 2000
cli set 1 1 1 圣骑士
rm -f "$sample"/R2.*.bak

# shot SCREEN FILE [OPTIONS]: the window on the sample, type 人物, record 0.
shot() {
  local screen=$1 file=$2
  shift 2
  (cd "$sample" && xvfb-run -a -s "-screen 0 ${screen}x24" "$bin/Corbelle" \
    --layout "$sample/setting.ini" --open "$sample/R1.GRP" "$sample/R1.IDX" --type 1 "$@" \
    --screenshot "$docs/$file")
  echo "docs/$file"
}
shot 1400x900 screenshot.png
shot 1024x768 screenshot-1024x768.png
shot 1400x900 screenshot-table.png --table
shot 1400x900 bytes.png --bytes
shot 1400x900 compare.png --compare "$sample/R2.GRP"
