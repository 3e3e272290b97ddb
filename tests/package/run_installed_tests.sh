#!/usr/bin/env bash
# Checks the installed Debian package (apt-get install ./vexa_*.deb) from its
# installed files alone, in a folder of its own, with a fresh settings
# folder and no VEXA_CODEC_LIBRARY:
#   - the package holds vexa, the library, the header, the pkg-config file and
#     the man page where Debian's tools look for them;
#   - vexa --version prints the version the package carries;
#   - vexa demo runs to the end on the installed library, not a build's;
#   - a C host compiled from the installed header with pkg-config's flags
#     links the installed library and opens the codec;
#   - GStreamer finds the installed plugin by itself and plays a TQXn file
#     with its sound to the end.
#
#   run_installed_tests.sh
#
# Closes with "package: N passed, N failed"; exits non-zero when any check
# fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/vexa-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset VEXA_CODEC_LIBRARY
export XDG_CONFIG_HOME=$work/config TMPDIR=$work

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() {  # description command...
  local what=$1; shift
  if "$@"; then pass; else fail "$what"; fi
}

files=$(dpkg -L vexa 2>/dev/null)
# The library folder of this machine's architecture, where the loader and
# pkg-config look.
libdir=/usr/lib/$(gcc -print-multiarch)
for f in /usr/bin/vexa "$libdir/libvexacodec.so.2" /usr/include/vexacodec/vexacodec.h \
  /usr/include/vexacodec/win32_api.h "$libdir/pkgconfig/vexacodec.pc" /usr/share/man/man1/vexa.1.gz; do
  check "the package installs $f" bash -c "grep -qxF '$f' <<<\"\$1\" && test -e '$f'" _ "$files"
done
check "the man page is vexa's" bash -c "zcat /usr/share/man/man1/vexa.1.gz | grep -q '^\.SH COMMANDS'"

# The package's version is the codec's, with the Debian "~" that sorts a
# development build before its release.
package_version=$(dpkg-query -W -f '${Version}' vexa)
version=$(/usr/bin/vexa --version)
echo "package: vexa $package_version, vexa --version: $version"
check "vexa --version ($version) names the package's version ($package_version)" \
  test "$version" = "vexa (Vexa AVI Codec) ${package_version/\~/}"

# The demo, as a user runs it: vexa from PATH, the library it finds itself.
demo=$(PATH=/usr/bin:/bin vexa demo --frames 4 --keep "$work/demo" 2>&1)
rc=$?
sed 's/^/  /' <<<"$demo"
check "vexa demo runs to the end" test $rc -eq 0
check "vexa demo gets every frame back" grep -q '4 frames, 4 with an intact layout, 4 showing their own frame number' <<<"$demo"
loaded=$(sed -n '/^Codec:/{n;s/^ *//;p;q}' <<<"$demo")
real=$(realpath -e "$loaded" 2>/dev/null)
echo "package: vexa loaded $loaded ($real)"
check "vexa loads the installed library ($real)" test "$real" = "$(realpath -e "$libdir/libvexacodec.so.2")"
check "the library vexa loads is the package's" bash -c "dpkg -S '${real:-none}' >/dev/null"

# A program built against the installed header and library.
flags=$(pkg-config --cflags --libs vexacodec)
echo "package: pkg-config --cflags --libs vexacodec: $flags"
check "pkg-config knows vexacodec $(pkg-config --modversion vexacodec)" \
  test "$(pkg-config --modversion vexacodec)" = "${package_version/\~/}"
# shellcheck disable=SC2086
check "a C host builds from the installed header and library" \
  cc -o "$work/host" "$here/../public_header_host.c" $flags
check "the C host opens the installed codec" bash -c "'$work/host' | grep -qx ok"

# GStreamer, from the plugin folder the package installs into and nothing
# else: a fresh registry, no GST_PLUGIN_PATH.
export GST_REGISTRY=$work/gst-registry.bin
unset GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH
plugin=$(gst-inspect-1.0 vexadec 2>&1 | sed -n 's/^ *Filename *//p')
echo "package: gst-inspect-1.0 vexadec: $plugin"
check "gst-inspect-1.0 finds vexadec in the installed plugin ($plugin)" \
  test "$(realpath -e "${plugin:-none}" 2>/dev/null)" = "$(realpath -e "$libdir/gstreamer-1.0/libgstvexa.so")"
if vexa encode --frames 30 --resolution '20:1(NTSC)' -o "$work/signal.avi" --quiet &&
  ffmpeg -nostdin -v error -i "$work/signal.avi" -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=1' \
    -map 0:v -map 1:a -c:v copy -c:a pcm_s16le -shortest "$work/capture.avi"; then
  check "gst-launch-1.0 decodes the TQXn stream through the installed plugin" \
    bash -c "gst-launch-1.0 -q filesrc location='$work/capture.avi' ! avidemux ! vexadec ! videoconvert ! fakesink"
  check "gst-play-1.0 plays a TQXn file with its sound to the end" \
    bash -c "timeout 60 gst-play-1.0 --no-interactive --videosink=fakesink --audiosink=fakesink '$work/capture.avi' >/dev/null 2>&1"
  frames=$(gst-launch-1.0 -v filesrc location="$work/capture.avi" ! decodebin ! video/x-raw ! fakesink silent=false 2>&1 |
    grep -c 'fakesink0.*chain')
  check "decodebin picks vexadec by itself and gives 30 pictures ($frames)" test "$frames" -eq 30
else
  fail "a TQXn file with sound for GStreamer"
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
