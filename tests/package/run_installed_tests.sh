#!/usr/bin/env bash
# Checks the installed Debian packages (apt-get install ./dist/*.deb) from
# their installed files alone, in a folder of its own, with a fresh settings
# folder and no VEXA_CODEC_LIBRARY:
#   - every package is installed at the codec's version, with its copyright
#     file and changelog, and holds its files where Debian's tools look for
#     them: the library (libvexacodec2), the header, .so link and pkg-config
#     file (libvexacodec-dev), vexa and its man page (vexa), the GStreamer
#     plugin (gstreamer1.0-vexa) and, when installed, the VLC module
#     (vlc-plugin-vexa);
#   - vexa --version prints the version the packages carry, and so does
#     pkg-config;
#   - vexa demo runs to the end on the installed library, not a build's;
#   - the installed header declares the library's exports and nothing else,
#     and a C host compiled from it with pkg-config's flags links the
#     installed library and opens the codec;
#   - GStreamer finds the installed plugin by itself and plays a TQXn file
#     with its sound to the end;
#   - VLC (when vlc-plugin-vexa is installed) has the module in its plugin
#     cache and decodes a TQXn file through it, run as an unprivileged user
#     as VLC insists.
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
installed() { [ "$(dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

# The library folder of this machine's architecture, where the loader,
# pkg-config, GStreamer and VLC look.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
packages="libvexacodec2 libvexacodec-dev vexa gstreamer1.0-vexa"
installed vlc-plugin-vexa && packages="$packages vlc-plugin-vexa"
echo "package: checking $packages"

# The packages' version is the codec's, with the Debian "~" that sorts a
# development build before its release.
package_version=$(dpkg-query -W -f '${Version}' libvexacodec2)
for p in $packages; do
  check "$p is installed" installed "$p"
  check "$p is at version $package_version" test "$(dpkg-query -W -f '${Version}' "$p")" = "$package_version"
  check "$p has a machine-readable copyright file with a licence" \
    bash -c "grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' /usr/share/doc/$p/copyright &&
      grep -q '^License: ' /usr/share/doc/$p/copyright"
  check "$p has a changelog" test -f "/usr/share/doc/$p/changelog.gz"
done

# Each file in the package Debian's conventions give it.
while read -r p f; do
  case " $packages " in *" $p "*) ;; *) continue ;; esac
  check "$p installs $f" bash -c "dpkg -L '$p' | grep -qxF '$f' && test -e '$f'"
done <<EOF_FILES
libvexacodec2 $libdir/libvexacodec.so.2
libvexacodec2 $libdir/libvexacodec.so.2.0
libvexacodec-dev $libdir/libvexacodec.so
libvexacodec-dev /usr/include/vexacodec/vexacodec.h
libvexacodec-dev /usr/include/vexacodec/vfw_types.h
libvexacodec-dev $libdir/pkgconfig/vexacodec.pc
vexa /usr/bin/vexa
vexa /usr/share/man/man1/vexa.1.gz
gstreamer1.0-vexa $libdir/gstreamer-1.0/libgstvexa.so
vlc-plugin-vexa $libdir/vlc/plugins/codec/libvexa_plugin.so
EOF_FILES
for section in SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' EXAMPLES ENVIRONMENT FILES '"SEE ALSO"'; do
  check "the man page is vexa's, with $section" bash -c "zcat /usr/share/man/man1/vexa.1.gz | grep -qxF '.SH $section'"
done

version=$(/usr/bin/vexa --version)
echo "package: $package_version, vexa --version: $version"
# The package's version is the codec's, or the codec's and a packaging
# revision after a dot (2.0~d2.1).
codec_version=${version#vexa (Vexa AVI Codec) }
check "vexa --version ($version) names the package's version ($package_version)" \
  bash -c '[[ $1 == "$2" || $1 == "$2".[0-9]* ]]' _ "${package_version/\~/}" "$codec_version"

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
check "pkg-config knows vexacodec $(pkg-config --modversion vexacodec), the packages' version" \
  test "$(pkg-config --modversion vexacodec)" = "$package_version"
check "the installed header declares the library's exports and nothing else" \
  "$here/check_public_header.sh" /usr/include "$libdir/libvexacodec.so.2" gcc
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
check "the plugin states the packages' licence (MIT/X11)" \
  bash -c "gst-inspect-1.0 vexa 2>&1 | grep -qE '^ *License +MIT/X11\$'"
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


# VLC, as a user runs it: the module from the plugin cache that libvlc-bin's
# trigger refreshed when the package was installed, in a VLC that refuses
# to run as root, so it runs as nobody, on a file nobody may read and into a
# folder nobody may write.
if installed vlc-plugin-vexa; then
  check "libvlc-bin's trigger put the module into VLC's plugin cache" \
    grep -aq 'libvexa_plugin[.]so' "$libdir/vlc/plugins/plugins.dat"
  vlc_work=$work/vlc
  mkdir -p "$vlc_work" && chmod 755 "$work" && chmod 777 "$vlc_work"
  if vexa encode --frames 10 --resolution '20:1(NTSC)' -o "$vlc_work/signal.avi" --quiet; then
    chmod 644 "$vlc_work/signal.avi"
    timeout 120 runuser -u nobody -- env HOME="$vlc_work" cvlc -vv -I dummy --play-and-exit --no-audio \
      --sout "#transcode{vcodec=I420}:std{access=file,mux=raw,dst=$vlc_work/pictures.yuv}" \
      "$vlc_work/signal.avi" >"$vlc_work/log" 2>&1
    rc=$?
    check "cvlc plays the TQXn file to the end (exit $rc)" test $rc -eq 0
    check "cvlc has a video decoder for TQXn" bash -c "! grep -q 'TQXn.*not supported' '$vlc_work/log' &&
      grep -q 'using video decoder module' '$vlc_work/log'"
    size=$(stat -c %s "$vlc_work/pictures.yuv" 2>/dev/null || echo 0)
    # 720 x 486 pictures, 4:2:0 after VLC's conversion.
    check "cvlc gives whole 720x486 pictures ($size bytes)" \
      test "$size" -gt 0 -a $((size % (720 * 486 * 3 / 2))) -eq 0
    grep -q 'using video decoder module' "$vlc_work/log" || sed -n '/decoder/p' "$vlc_work/log" | head -n 20
  else
    fail "a TQXn file for VLC"
  fi
else
  echo "package: vlc-plugin-vexa is not installed, VLC is not checked"
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
