#!/usr/bin/env bash
# What the 4:2:2 archive copy (decode --pix-fmt yuv422p) loses, measured by
# vexa verify against the codec's own pictures, on three kinds of picture:
#   signal  the built-in test signal (colour bars with a moving box)
#   bars    100 % colour bars (lavfi pal100bars: full saturation, the
#           hardest edges of any bars), still
#   smpte   SMPTE 75 % colour bars (lavfi smptebars), still
#   chart   FFmpeg's testsrc2 (saturated colour edges, gradients, moving)
#   grain   smooth moving colour with film-like grain (lavfi geq, noise and a
#           light blur)
# Each clip is encoded to TQXn, decoded to the exact .mkv (bgr0) and to the
# 4:2:2 one, and the 4:2:2 copy verified against the capture. One line a
# clip: the bytes a frame of each file, the PSNR over all frames, the lowest
# frame's, and the largest difference of any sample.
#
# usage: bench/yuv422_loss.sh [-b BUILD] [-f FRAMES] [-R RESOLUTION]
#   -b BUILD     the build folder holding tools/vexa/vexa (default: build)
#   -f FRAMES    frames a clip (default: 300)
#   -R NAME      the resolution (default: "20:1(NTSC)")
set -euo pipefail
cd "$(dirname "$0")/.."

build=build frames=300 resolution="20:1(NTSC)"
while getopts "b:f:R:h" option; do
  case $option in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    R) resolution=$OPTARG ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done

vexa=$(realpath "$build/tools/vexa/vexa")
for tool in "$vexa" ffmpeg jq; do
  command -v "$tool" >/dev/null || { echo "yuv422_loss.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The codec's settings of this run only.
export XDG_CONFIG_HOME=$work/config
cd "$work"

case $resolution in
  *PAL*) size=720x576 rate=25 ;;
  *) size=720x486 rate=30000/1001 ;;
esac
ff="ffmpeg -nostdin -v error -y"
"$vexa" encode -o signal.avi -y -q --resolution "$resolution" --frames "$frames"
$ff -f lavfi -i "pal100bars=size=$size:rate=$rate" -frames:v "$frames" -c:v ffv1 bars.mkv
$ff -f lavfi -i "smptebars=size=$size:rate=$rate" -frames:v "$frames" -c:v ffv1 smpte.mkv
$ff -f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v "$frames" -c:v ffv1 chart.mkv
$ff -f lavfi -i "nullsrc=size=$size:rate=$rate,format=gbrp,geq=\
r='128+90*sin(X/61+N/9)*cos(Y/47)':g='128+80*cos(X/53-Y/71+N/11)':b='128+70*sin((X+Y)/89+N/7)',\
noise=alls=24:allf=t+u,gblur=sigma=0.6" -frames:v "$frames" -c:v ffv1 grain.mkv
for clip in bars smpte chart grain; do
  "$vexa" encode "$clip.mkv" -o "$clip.avi" -y -q --resolution "$resolution"
done

perframe() { echo $(( $(stat -c %s "$1") / frames )); }
printf '%-7s %12s %12s %12s %10s %10s %8s\n' clip "TQXn B/fr" "bgr0 B/fr" "422 B/fr" "PSNR dB" "lowest dB" largest
for clip in signal bars smpte chart grain; do
  "$vexa" decode "$clip.avi" -o "$clip-bgr0.mkv" -y -q
  "$vexa" decode "$clip.avi" -o "$clip-422.mkv" -y -q --pix-fmt yuv422p
  # verify exits 1: the copy is not exact; its JSON says by how much.
  "$vexa" verify "$clip.avi" "$clip-422.mkv" --json --show 0 >"$clip.json" || true
  jq -r --arg clip "$clip" --arg a "$(perframe "$clip.avi")" --arg b "$(perframe "$clip-bgr0.mkv")" \
     --arg c "$(perframe "$clip-422.mkv")" \
     '[$clip, $a, $b, $c, (.frames.psnr * 100 | round / 100), (.frames.lowest_psnr * 100 | round / 100), .frames.largest] | @tsv' \
     "$clip.json" | awk -F'\t' '{ printf "%-7s %12s %12s %12s %10s %10s %8s\n", $1, $2, $3, $4, $5, $6, $7 }'
done
