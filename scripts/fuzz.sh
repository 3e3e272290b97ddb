#!/usr/bin/env bash
# Longer local fuzzing: builds the fuzz targets of fuzz/targets.txt with
# clang into build-fuzz/ and runs them side by side, each for MINUTES
# minutes, from its committed seed corpus. New inputs go to
# build-fuzz/fuzz-runs/TARGET/, findings to build-fuzz/fuzz-runs/findings/.
# With --merge, the new inputs that reach further are added to the
# committed corpus afterwards (review and commit them).
#   scripts/fuzz.sh [--merge] MINUTES [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

merge=0
if [ "${1:-}" = "--merge" ]; then
  merge=1
  shift
fi
if ! [[ "${1:-}" =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [--merge] MINUTES [TARGET...]" >&2
  exit 2
fi
minutes=$1
shift
wanted=("$@")

targets=() corpora=() lengths=()
while read -r target corpus max_len _; do
  case "$target" in ''|'#'*) continue ;; esac
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " =~ " $target " ]]; then continue; fi
  targets+=("$target") corpora+=("$corpus") lengths+=("$max_len")
done < fuzz/targets.txt
if [ ${#targets[@]} -eq 0 ]; then
  echo "scripts/fuzz.sh: no such target in fuzz/targets.txt: ${wanted[*]}" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_FUZZ=ON >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
runs=build-fuzz/fuzz-runs
mkdir -p "$runs/findings"
pids=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  mkdir -p "$runs/$t"
  build-fuzz/fuzz/"$t" -max_total_time=$((minutes * 60)) -max_len="${lengths[$i]}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$runs/findings/$t-" \
    "$runs/$t" "fuzz/${corpora[$i]}" >"$runs/$t.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing ${targets[*]} for $minutes minute(s) each; logs in $runs/"

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$runs/$t.log" | grep -o '[0-9]*$') runs, no finding"
  else
    failed=1
    echo "$t: FINDING, see $runs/$t.log and $runs/findings/"
  fi
done

if [ "$merge" = 1 ]; then
  for i in "${!targets[@]}"; do
    t=${targets[$i]}
    build-fuzz/fuzz/"$t" -merge=1 -max_len="${lengths[$i]}" -timeout=10 -rss_limit_mb=2048 \
      "fuzz/${corpora[$i]}" "$runs/$t" >"$runs/$t.merge.log" 2>&1
    echo "$t: $(grep -m1 -o 'MERGE-OUTER: [0-9]* new files' "$runs/$t.merge.log" || echo 'merge failed') in fuzz/${corpora[$i]}"
  done
fi
exit $failed
