#!/usr/bin/env bash
# The player plugins beside the players' own MJPEG decoders, on one core:
# the VLC module against VLC's avcodec decoder, vexadec against GStreamer's
# jpegdec, each pair decoding streams of the same frames byte for byte. The
# MJPEG file is the TQXn file with its stream code changed to MJPG: its
# frames are the same two JPEG fields with their "AVI1" segments, which
# both players' MJPEG decoders weave into one picture (with the fields'
# blank lines, which the codec leaves out).
#
# usage: bench/players.sh [-b BUILD] [-f FRAMES] [-r RUNS] [-R RESOLUTION] [-c CORE]
#   -b BUILD     the build folder (default: build)
#   -f FRAMES    frames of the clip (default: 600)
#   -r RUNS      runs of each command, taken in turns; the fastest counts (default: 5)
#   -R NAME      the resolution (default: "20:1(NTSC)")
#   -c CORE      the processor every command is pinned to (default: 2)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build frames=600 runs=5 resolution="20:1(NTSC)" core=2
while getopts "b:f:r:R:c:h" option; do
  case $option in
    b) build=$OPTARG ;;
    f) frames=$OPTARG ;;
    r) runs=$OPTARG ;;
    R) resolution=$OPTARG ;;
    c) core=$OPTARG ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done

vexa=$(realpath "$build/tools/vexa/vexa")
module=$(realpath "$build/vlc/plugins/codec/libvexa_plugin.so")
plugins=$(realpath "$build/gst")
library=$(realpath "$build/libvexacodec.so")
for tool in "$vexa" "$module" "$library" cvlc gst-launch-1.0 taskset; do
  command -v "$tool" >/dev/null || [ -e "$tool" ] || { echo "players.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/vexa-players.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
cd "$work"

"$vexa" encode -o tqxn.avi --resolution "$resolution" --frames "$frames" --quiet
# The same file under the MJPEG code: the stream header's handler and the
# bitmap header's compression, nothing else.
python3 - <<'EOF'
data = bytearray(open("tqxn.avi", "rb").read())
movi = data.find(b"movi")
head = data[:movi].replace(b"TQXn", b"MJPG")
open("mjpg.avi", "wb").write(bytes(head) + bytes(data[movi:]))
EOF
chmod 644 tqxn.avi mjpg.avi

# VLC refuses root: it runs as nobody, with the module of this build and the
# codec library beside it in a folder it can read.
mkdir -p vlc/plugins/codec vlc/lib vlc/home
cp "$module" vlc/plugins/codec/
cp -L "$library" vlc/lib/libvexacodec.so.2
chmod -R a+rX vlc && chmod a+w vlc/home
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(runuser -u nobody --)
vlc_run() {  # DECODER CHROMA FILE: decodes FILE into raw pictures thrown away
  "${as_user[@]}" env HOME="$work/vlc/home" XDG_CONFIG_HOME="$work/vlc/home" VLC_PLUGIN_PATH="$work/vlc/plugins" \
    LD_LIBRARY_PATH="$work/vlc/lib" taskset -c "$core" cvlc -q --no-audio --play-and-exit --codec="$1" \
    --avcodec-threads=1 --sout="#transcode{vcodec=$2}:std{access=file,mux=raw,dst=/dev/null}" "$3" \
    >/dev/null 2>&1
}
gst_run() {  # DECODER FILE
  GST_PLUGIN_PATH="$plugins" taskset -c "$core" gst-launch-1.0 -q filesrc location="$2" ! avidemux ! "$1" ! \
    fakesink sync=false >/dev/null 2>&1
}

# name | command; each decodes to the decoder's own samples, with no
# conversion after it (VLC's avcodec gives full-range J422 for MJPEG).
jobs=(
  "vlc vexa|vlc_run vexa I422 tqxn.avi"
  "vlc avcodec|vlc_run avcodec J422 mjpg.avi"
  "gst vexadec|gst_run vexadec tqxn.avi"
  "gst jpegdec|gst_run jpegdec mjpg.avi"
)
declare -A best
for ((run = 0; run < runs; ++run)); do
  for job in "${jobs[@]}"; do
    name=${job%%|*} command=${job#*|}
    start=$(date +%s.%N)
    $command || { echo "players.sh: $name failed" >&2; exit 1; }
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "${best[$name]:-}" ] || awk -v s="$seconds" -v b="${best[$name]}" 'BEGIN { exit !(s < b) }'; then
      best[$name]=$seconds
    fi
  done
done

echo "players on core $core: $frames frames of $resolution, the fastest of $runs runs"
echo "processor: $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
printf '%-13s %9s %9s\n' decoder seconds "frames/s"
for job in "${jobs[@]}"; do
  name=${job%%|*}
  printf '%-13s %9.3f %9.1f\n' "$name" "${best[$name]}" "$(awk -v f="$frames" -v s="${best[$name]}" 'BEGIN { print f / s }')"
done
ratio() { awk -v a="${best[$1]}" -v b="${best[$2]}" 'BEGIN { printf "%.2f", b / a }'; }
echo "VLC: the module $(ratio "vlc vexa" "vlc avcodec")x the speed of VLC's avcodec MJPEG decoder"
echo "GStreamer: vexadec $(ratio "gst vexadec" "gst jpegdec")x the speed of jpegdec"
