#!/usr/bin/env bash
# End-to-end speed of vexa beside the equivalent ffmpeg command, job by job,
# measured by hyperfine in one go:
#   encode from H.264, from uncompressed RGB and from the built-in signal
#   (ffmpeg: MJPEG at the quality giving the nearest bytes a frame, from the
#   same files and from lavfi testsrc2), and decode of the same TQXn file to
#   uncompressed AVI, YUV4MPEG 4:4:4, FFV1 of RGB (the lossless default) and
#   FFV1 4:2:2 (ffmpeg: -c:v mjpeg -i it).
# Inputs and outputs live in a folder under /dev/shm, so the disk bounds
# neither side.
#
# usage: bench/end_to_end.sh [-b BUILD] [-f FRAMES] [-r RUNS] [-R RESOLUTION] [THREADS ...]
#   THREADS      vexa's --threads values to measure (default: 1 2 4 8)
#   -b BUILD     the build folder holding tools/vexa/vexa (default: build)
#   -f FRAMES    frames a clip (default: 300)
#   -r RUNS      runs a command (default: 5, after one warm-up run)
#   -R NAME      the resolution (default: "20:1(NTSC)")
set -euo pipefail
cd "$(dirname "$0")/.."

build=build frames=300 runs=5 resolution="20:1(NTSC)"
while getopts "b:f:r:R:h" option; do
  case $option in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    r) runs=$OPTARG ;;
    R) resolution=$OPTARG ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 2 4 8)

vexa=$(realpath "$build/tools/vexa/vexa")
for tool in "$vexa" hyperfine ffmpeg ffprobe jq; do
  command -v "$tool" >/dev/null || { echo "end_to_end.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/vexa-end-to-end.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The codec's settings of this run only.
export XDG_CONFIG_HOME=$work/config
cd "$work"

# NTSC or PAL: the clips are made at the resolution's own size and rate.
case $resolution in
  *PAL*) size=720x576 rate=25 ;;
  *) size=720x486 rate=30000/1001 ;;
esac
seconds=$(awk -v f="$frames" -v r="$rate" 'BEGIN { split(r, p, "/"); d = p[2] ? p[2] : 1; printf "%.3f", f * d / p[1] + 0.01 }')
ff="ffmpeg -nostdin -v error -y"
$ff -f lavfi -i "testsrc2=size=$size:rate=$rate" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -frames:v "$frames" -t "$seconds" -c:v libx264 -pix_fmt yuv420p -c:a aac h264.mp4
$ff -f lavfi -i "testsrc2=size=$size:rate=$rate" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -frames:v "$frames" -t "$seconds" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le rgb.avi
"$vexa" encode h264.mp4 -o tqxn.avi -y -q --resolution "$resolution" --threads 1

# ffmpeg's MJPEG quality: the -q:v whose frames come nearest the codec's in
# size, on the same input.
frame_bytes() {  # FILE: the video stream's bytes a frame
  ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
    awk '{ s += $1; n++ } END { printf "%d", n ? s / n : 0 }'
}
target=$(frame_bytes tqxn.avi)
quality=2 best=-1
for q in 2 3 4 5 6 7 8 10 12; do
  $ff -i h264.mp4 -an -c:v mjpeg -q:v "$q" q.avi
  bytes=$(frame_bytes q.avi)
  distance=$(( bytes > target ? bytes - target : target - bytes ))
  if [ "$best" -lt 0 ] || [ "$distance" -lt "$best" ]; then best=$distance quality=$q mjpeg=$bytes; fi
done
rm -f q.avi

echo "vexa end to end: $frames frames of $size at $resolution, $runs runs a command"
echo "processor: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) processors"
echo "TQXn frames $target bytes; ffmpeg MJPEG -q:v $quality, $mjpeg bytes"
echo

# name | vexa arguments (without --threads) | ffmpeg arguments
jobs=(
  "encode from H.264|encode h264.mp4 -o OUT.avi|-i h264.mp4 -c:v mjpeg -q:v $quality -c:a pcm_s16le OUT.avi"
  "encode from RGB|encode rgb.avi -o OUT.avi|-i rgb.avi -c:v mjpeg -q:v $quality -c:a pcm_s16le OUT.avi"
  "encode from signal|encode --frames $frames -o OUT.avi|-f lavfi -i testsrc2=size=$size:rate=$rate -frames:v $frames -c:v mjpeg -q:v $quality OUT.avi"
  "decode to AVI|decode tqxn.avi -o OUT.avi|-c:v mjpeg -i tqxn.avi -c:v rawvideo -pix_fmt bgr24 -c:a copy OUT.avi"
  "decode to y4m|decode tqxn.avi -o OUT.y4m|-c:v mjpeg -i tqxn.avi -pix_fmt yuv444p OUT.y4m"
  "decode to FFV1|decode tqxn.avi -o OUT.mkv|-c:v mjpeg -i tqxn.avi -c:v ffv1 -level 3 -g 1 -slices 24 -slicecrc 1 -pix_fmt bgr0 -c:a copy OUT.mkv"
  "decode to FFV1 4:2:2|decode tqxn.avi -o OUT.mkv --pix-fmt yuv422p|-c:v mjpeg -i tqxn.avi -c:v ffv1 -level 3 -g 1 -slices 24 -slicecrc 1 -pix_fmt yuv422p -c:a copy OUT.mkv"
)

header="job"
for t in "${threads[@]}"; do header+="|vexa -t $t|ffmpeg/vexa"; done
rows=("$(printf '%s|ffmpeg' "$header")")
n=0
for job in "${jobs[@]}"; do
  IFS='|' read -r name vexaArgs ffArgs <<<"$job"
  n=$((n + 1))
  commands=("$ff ${ffArgs//OUT/$work/ff$n}")
  for t in "${threads[@]}"; do
    commands+=("$vexa ${vexaArgs//OUT/$work/vexa$n-$t} -y -q --threads $t")
  done
  # hyperfine's warnings about outliers go to its log, kept with the results.
  hyperfine -N --warmup 1 --runs "$runs" --style none --export-json "job$n.json" "${commands[@]}" \
    >"job$n.log" 2>&1 || { cat "job$n.log" >&2; exit 1; }
  ffTime=$(jq '.results[0].mean' "job$n.json")
  row="$name"
  for i in "${!threads[@]}"; do
    t=$(jq ".results[$((i + 1))].mean" "job$n.json")
    row+=$(awk -v v="$t" -v f="$ffTime" 'BEGIN { printf "|%.3f s|%.2f", v, f / v }')
  done
  rows+=("$row$(awk -v f="$ffTime" 'BEGIN { printf "|%.3f s", f }')")
done
printf '%s\n' "${rows[@]}" | column -t -s '|'
