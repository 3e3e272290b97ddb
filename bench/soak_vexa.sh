#!/usr/bin/env bash
# vexa's memory on several threads: the peak resident memory of each job of
# bench/end_to_end.sh on a 300-frame clip, then a long encode of the test
# signal and a long decode of what it wrote, sampling the resident memory
# every second. Nothing a frame may stay behind: the samples of the last
# nine tenths of a long run must not climb.
#
# usage: bench/soak_vexa.sh [-b BUILD] [-t THREADS] [-n FRAMES]
#   -b BUILD    the build folder holding tools/vexa/vexa (default: build)
#   -t THREADS  vexa's --threads (default: 8)
#   -n FRAMES   frames of the long runs (default: 100000)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build threads=8 frames=100000
while getopts "b:t:n:h" option; do
  case $option in
    b) build=$OPTARG ;;
    t) threads=$OPTARG ;;
    n) frames=$OPTARG ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
  esac
done
vexa=$(realpath "$build/tools/vexa/vexa")
[ -x /usr/bin/time ] || { echo "soak_vexa.sh: /usr/bin/time is missing (Debian's time)" >&2; exit 1; }

# Clips in memory; the long run's file on the disk beside the build.
work=$(mktemp -d /dev/shm/vexa-soak.XXXXXX)
long=$(realpath "$(mktemp -d "$build/vexa-soak.XXXXXX")")
trap 'rm -rf "$work" "$long"' EXIT
export XDG_CONFIG_HOME=$work/config
ff="ffmpeg -nostdin -v error -y"
cd "$work"
$ff -f lavfi -i testsrc2=size=720x486:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -frames:v 300 -t 10.02 -c:v libx264 -pix_fmt yuv420p -c:a aac h264.mp4
$ff -f lavfi -i testsrc2=size=720x486:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -frames:v 300 -t 10.02 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le rgb.avi
"$vexa" encode h264.mp4 -o tqxn.avi -q --resolution "20:1(NTSC)" --threads 1

echo "peak resident memory, 300 frames of 720 x 486, --threads $threads"
peak() {  # NAME ARGUMENTS...
  local name=$1
  shift
  /usr/bin/time -f "%M" -o peak.txt "$vexa" "$@" -y -q --threads "$threads" 2>/dev/null
  printf '  %-20s %6.1f MB\n' "$name" "$(awk '{ print $1 / 1024 }' peak.txt)"
}
peak "encode from H.264" encode h264.mp4 -o out.avi
peak "encode from RGB" encode rgb.avi -o out.avi
peak "encode from signal" encode --frames 300 --resolution "20:1(NTSC)" -o out.avi
peak "decode to AVI" decode tqxn.avi -o out.avi
peak "decode to y4m" decode tqxn.avi -o out.y4m
peak "decode to FFV1" decode tqxn.avi -o out.mkv
rm -f out.*

# A long run with its resident memory read every second.
sampled() {  # NAME ARGUMENTS...
  local name=$1
  shift
  "$vexa" "$@" -y -q --threads "$threads" &
  local pid=$! samples=()
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && samples+=("$rss")
    sleep 1
  done
  wait "$pid"
  printf '%s\n' "${samples[@]}" | awk -v name="$name" '
    { s[NR] = $1 }
    END {
      if (NR < 3) { printf "  %-22s too short to sample (%d samples)\n", name, NR; exit }
      from = int(NR / 10) + 1; low = s[from]; high = s[from]
      for (i = from; i <= NR; i++) { if (s[i] < low) low = s[i]; if (s[i] > high) high = s[i] }
      printf "  %-22s %d samples; after the first tenth %.1f to %.1f MB; at the end %.1f MB\n",
        name, NR, low / 1024, high / 1024, s[NR] / 1024
    }'
}
echo "resident memory of $frames frames, --threads $threads"
sampled "encode (test signal)" encode --frames "$frames" --resolution "20:1(NTSC)" -o "$long/long.avi"
sampled "decode to AVI" decode "$long/long.avi" -o /dev/null -f avi
