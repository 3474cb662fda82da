#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/, the "fuzz" preset, clang) and runs each from its
# seed corpus for a fixed number of inputs; prints the executions of each. New inputs go
# to a scratch folder, so the checked-in corpus stays as it is. Skipped without clang.
#   scripts/fuzz.sh [runs]     runs per harness, 5000 unless given
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5000}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: no clang++ here, the harnesses are not built"
  exit 0
fi
cmake --preset fuzz
cmake --build --preset fuzz
scratch=$(mktemp -d /tmp/boxdeck-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for harness in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$harness" _fuzz)
  mkdir -p "$scratch/$name"
  if ! "$harness" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 -artifact_prefix="$scratch/" \
       "$scratch/$name" "fuzz/corpus/$name" >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    echo "fuzz: $name failed; the input that did it:"
    ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* 2>/dev/null | head -1 | xargs -r od -c | head -20
    exit 1
  fi
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
  echo "fuzz: $name: $executed executions"
done
