#!/usr/bin/env bash
# A batch on one machine beside GNU parallel: the same files decoded by
#   vexa decode DIR/ -o OUT/ --threads T [--jobs J]   (the batch; J files side by side)
#   parallel -jT vexa decode {} -o OUT/{/.}.mkv --threads 1   (one thread a file)
# over F copies of a capture of the built-in signal, to FFV1 (the batch's
# default kind). Each command runs R times after a warm-up; the best and the
# median wall time of each are given, and each one's median over parallel's.
# The runs go round by round (every command once a round, after a round of
# warm-up), so that a change in the machine's load falls on all of them.
# Inputs and outputs live under /dev/shm, so the disk bounds neither side.
#
# usage: bench/batch_parallel.sh [-b BUILD] [-n FILES] [-f FRAMES] [-r RUNS] [-t THREADS] [JOBS ...]
#   JOBS         the batch's --jobs values to measure beside its default
#                (default: 1 3 5 8)
#   -b BUILD     the build folder holding tools/vexa/vexa (default: build)
#   -n FILES     files (default: 16)
#   -f FRAMES    frames a file (default: 300)
#   -r RUNS      runs a command (default: 3)
#   -t THREADS   the processors to use (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build files=16 frames=300 runs=3 threads=$(nproc)
while getopts "b:n:f:r:t:h" option; do
  case $option in
    b) build=$OPTARG ;;
    n) files=$OPTARG ;;
    f) frames=$OPTARG ;;
    r) runs=$OPTARG ;;
    t) threads=$OPTARG ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 3 5 8)

vexa=$(realpath "$build/tools/vexa/vexa")
command -v parallel >/dev/null || { echo "batch_parallel.sh: GNU parallel is missing (Debian's parallel)" >&2; exit 1; }
parallel --version 2>/dev/null | grep -q "GNU parallel" ||
  { echo "batch_parallel.sh: parallel is not GNU parallel" >&2; exit 1; }

work=$(mktemp -d /dev/shm/vexa-batch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"$vexa" encode -o "$work/in/0.avi" --frames "$frames" --resolution "20:1(NTSC)" -q
for i in $(seq 1 $((files - 1))); do cp "$work/in/0.avi" "$work/in/$i.avi"; done

# The commands, each as one line of words for eval; the output folder is
# emptied before each run. The runs go round by round, each command once a
# round, so that a change in the machine's load falls on every command alike.
names=() commands=()
add() { names+=("$1"); commands+=("$2"); }
add "parallel -j$threads, --threads 1 each" \
  "parallel -j$threads '$vexa' decode {} -o '$work/out/{/.}.mkv' --threads 1 -q ::: '$work'/in/*.avi"
add "batch default (--threads $threads)" "'$vexa' decode '$work/in' -o '$work/out/' --threads $threads -q"
for j in "${jobs[@]}"; do
  add "batch --jobs $j (--threads $threads)" \
    "'$vexa' decode '$work/in' -o '$work/out/' --threads $threads --jobs $j -q"
done

for round in $(seq 0 "$runs"); do  # round 0 is the warm-up
  for i in "${!commands[@]}"; do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(date +%s.%N)
    eval "${commands[$i]}" >/dev/null 2>&1 || { echo "batch_parallel.sh: ${names[$i]} failed" >&2; exit 1; }
    end=$(date +%s.%N)
    [ "$round" = 0 ] || echo "$(echo "$end - $start" | bc -l)" >>"$work/times-$i"
  done
done
for i in "${!commands[@]}"; do
  sorted=$(sort -g "$work/times-$i")
  best=$(echo "$sorted" | head -n 1)
  median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
  printf '%s\t%s\t%s\n' "${names[$i]}" "$best" "$median" >>"$work/results"
done

reference=$(head -n 1 "$work/results" | cut -f3)
printf '%s files of %s frames, %s threads, best and median of %s rounds\n' "$files" "$frames" "$threads" "$runs"
printf '%-42s %9s %9s %14s\n' command best median "vs parallel"
while IFS=$'\t' read -r name best median; do
  printf '%-42s %8.2fs %8.2fs %13.2fx\n' "$name" "$best" "$median" "$(echo "$median / $reference" | bc -l)"
done <"$work/results"
