#!/usr/bin/env bash
# Runs the README's and docs/cli-json.md's examples with the Linux and the
# Windows corbelle-cli (under Wine), each in its own copy of the sample's
# folder, and compares what each step prints on standard output and standard
# error (byte for byte, line ends included), its exit status, and at the end
# every file each run left. Exits 1 when anything differs.
#
#   scripts/windows-compare-cli.sh LINUX_BIN_DIR WINDOWS_BIN_DIR RUNNER
#
# RUNNER runs a Windows program (the toolchain's bin/corbelle-wine).
set -uo pipefail
linux_bin="$(readlink -f "$1")"
windows_bin="$(readlink -f "$2")"
runner="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8

steps=(
  "types"
  "--json types"
  "fields 3"
  "--json fields 3"
  "--pair R1.GRP R1.IDX show 1 0"
  "--pair R1.GRP R1.IDX get 1 0"
  "--pair R1.GRP R1.IDX --json records 4"
  "--pair R1.GRP R1.IDX records 1 --where 等级>=30"
  "--pair R1.GRP R1.IDX --json show 0 0"
  "--pair R1.GRP R1.IDX --json get 1 0 2"
  "--pair R1.GRP R1.IDX --json get 1 0 0"
  "--pair R1.GRP R1.IDX --out O.GRP O.IDX --json assign 3 0 1 + 1 1"
  "--pair R1.GRP R1.IDX --out R2.GRP R2.IDX set 1 0 0 新名字"
  "--pair R1.GRP R1.IDX diff R2.GRP R2.IDX"
  "--pair R1.GRP R1.IDX --json diff R2.GRP R2.IDX"
  "--pair R1.GRP R1.IDX export 1 --output people.csv"
  "--pair R1.GRP R1.IDX export 1"
  "--pair R1.GRP R1.IDX export 1 --record 0 --format json"
  "--pair R1.GRP R1.IDX export 2 --format json --simplified"
  "--json lint"
  "--pair R1.GRP R1.IDX --json show 3 99"
  "--pair R1.GRP R1.IDX --out O.GRP O.IDX --json import 3 bad.csv"
  "--pair R1.GRP R1.IDX import 1 people.csv"
  "--pair R1.GRP R1.IDX set 1 0 0 新名字"
  "--pair R1.GRP R1.IDX diff --bak"
  "--pair 存档.GRP 存档.IDX records 1 --where 等级>=30"
  "--pair 存档.GRP 存档.IDX --out 新存档.GRP 新存档.IDX set 1 1 0 名字"
  "--pair 新存档.GRP 新存档.IDX get 1 1 0"
  "--version"
)

prepare() {
  mkdir -p "$1"
  cp "$linux_bin/R1.GRP" "$linux_bin/R1.IDX" "$1/"
  cp "$1/R1.GRP" "$1/存档.GRP"
  cp "$1/R1.IDX" "$1/存档.IDX"
  printf 'record,威力\n2,99999\n' > "$1/bad.csv"
}
prepare "$work/linux"
prepare "$work/windows"

differ=0
n=0
for step in "${steps[@]}"; do
  n=$((n + 1))
  read -r -a words <<< "$step"
  (cd "$work/linux" && "$linux_bin/corbelle-cli" "${words[@]}" > "$work/l.out" 2> "$work/l.err"; echo $? > "$work/l.status")
  (cd "$work/windows" && "$runner" "$windows_bin/corbelle-cli.exe" "${words[@]}" > "$work/w.out" 2> "$work/w.err"; echo $? > "$work/w.status")
  same=1
  for part in out err status; do
    cmp -s "$work/l.$part" "$work/w.$part" || same=0
  done
  if [ "$same" = 1 ]; then
    echo "same    $n: corbelle-cli $step"
  else
    differ=1
    echo "DIFFERS $n: corbelle-cli $step"
    for part in out err status; do
      cmp -s "$work/l.$part" "$work/w.$part" || diff <(od -c "$work/l.$part") <(od -c "$work/w.$part") | head -10
    done
  fi
done

# The files both runs left: the same names, the same bytes.
if diff <(cd "$work/linux" && find . -type f | sort) <(cd "$work/windows" && find . -type f | sort); then
  while read -r f; do
    if ! cmp -s "$work/linux/$f" "$work/windows/$f"; then
      differ=1
      echo "DIFFERS file $f"
    fi
  done < <(cd "$work/linux" && find . -type f | sort)
  echo "files: $(cd "$work/linux" && find . -type f | wc -l) compared"
else
  differ=1
  echo "DIFFERS: the runs left different files"
fi
exit "$differ"
