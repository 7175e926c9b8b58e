#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) and runs each for
# a fixed number of runs with a fixed seed from its corpus, side by side, so
# that a target whose model of the program is wrong fails here, and a given
# commit always passes or always fails. Longer random runs are made by hand
# (fuzz/README.md). Without clang there is nothing to run: said, and passed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz targets: clang++-14 is not installed; not run"
  exit 0
fi

# Runs of each target: about 30 s each on the machine the figures in
# fuzz/README.md were measured on.
declare -A runs=(
  [layout]=170000
  [pair]=28000
  [profile]=350000
  [document]=1400
  [filter]=180000
  [check]=36000
  [bytes]=120000
)
targets=(layout pair profile document filter check bytes)

extra=()
if [ "${CI:-}" = "true" ]; then extra=(-DCORBELLE_WERROR=ON); fi
cmake --preset fuzz "${extra[@]}" >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
pids=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch folder of their own; the corpus stays as it is.
  mkdir -p "$scratch/$t"
  args=(-runs="${runs[$t]}" -seed=1 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1)
  if [ "$t" = layout ] || [ "$t" = document ]; then args+=(-dict=fuzz/layout.dict); fi
  build/fuzz/bin/fuzz_"$t" "${args[@]}" "$scratch/$t" fuzz/corpus/"$t" \
    >"$scratch/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: $(grep -m1 'stat::number_of_executed_units' "$scratch/$t.log" | awk '{print $2}') runs, passed"
  else
    echo "fuzz_$t: failed"
    tail -n 40 "$scratch/$t.log"
    status=1
  fi
done
exit "$status"
