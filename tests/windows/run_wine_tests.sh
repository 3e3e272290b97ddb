#!/usr/bin/env bash
# Installs both Windows DLLs into a fresh Wine prefix as a user installs a
# codec and runs the Windows test host against each:
#   - the DLL imports system DLLs only;
#   - identity, state records and resources (vexa_wintest identity);
#   - top-down bitmaps, bad driver ids and hostile sizes (vexa_wintest
#     hostile);
#   - three streams of different kinds compressed and decoded at once in
#     one process (vexa_wintest streams);
#   - every case the Linux library compresses and decompresses, twice (ITU-R
#     601 source levels on and off), byte for byte as the Linux library does;
#   - a short AVI file written through avifil32 by the 32-bit host, read back
#     with ffprobe;
#   - the configuration and information dialogs under Xvfb, worked through
#     the window system;
#   - install.cmd and uninstall.cmd of the release folder; given the
#     release zip, the folder is the zip's: its files, its stripped DLLs with
#     their debug links, and the installed DLLs' identity.
#
#   run_wine_tests.sh LINUX_BUILD WIN32_BUILD WIN64_BUILD [RELEASE_ZIP]
#
# Closes with "wine: N passed, N failed"; exits non-zero when any check fails.
set -uo pipefail
[ $# -eq 3 ] || [ $# -eq 4 ] ||
  { echo "usage: $0 LINUX_BUILD WIN32_BUILD WIN64_BUILD [RELEASE_ZIP]" >&2; exit 2; }
zip=
if [ $# -eq 4 ]; then
  [ -f "$4" ] || { echo "wine: $4 is missing" >&2; exit 1; }
  zip=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
linux=$(cd "$1" && pwd)
declare -A build=([x86]=$(cd "$2" && pwd) [x64]=$(cd "$3" && pwd))
declare -A view=([x86]=32 [x64]=64)
for arch in x86 x64; do
  for f in vexacodec.dll tests/windows/vexa_wintest.exe; do
    [ -f "${build[$arch]}/$f" ] || { echo "wine: ${build[$arch]}/$f is missing" >&2; exit 1; }
  done
done
[ -x "$linux/tests/windows/vexa_reference_frames" ] ||
  { echo "wine: $linux/tests/windows/vexa_reference_frames is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/vexa-wine-XXXXXX)
# VEXA_KEEP_WINE_WORK=1 keeps the prefix and every file written, to look at.
if [ -n "${VEXA_KEEP_WINE_WORK:-}" ]; then
  trap 'wineserver -k >/dev/null 2>&1; echo "wine: files kept in $work"' EXIT
else
  trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
fi
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers, no desktop integration.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() {  # description command...
  local what=$1; shift
  if "$@"; then pass; else fail "$what"; fi
}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

drivers='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
settings='HKCU\Software\Vexa Technology\Software M-JPEG Codec'
host() { wine "${build[$1]}/tests/windows/vexa_wintest.exe" "${@:2}"; }

# Runs one host command and takes its closing line's verdict.
run_host() {  # arch description args...
  local arch=$1 what=$2; shift 2
  local log=$work/host.log
  host "$arch" "$@" 2>&1 | tr -d '\r' >"$log"
  local rc=${PIPESTATUS[0]}
  sed "s/^/  [$arch] /" "$log"
  if [ $rc -eq 0 ] && grep -q ' 0 failed$' "$log"; then pass; else fail "$arch: $what"; fi
}

echo "wine: preparing a fresh prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

# The DLLs, installed as users install a codec: a Drivers32 value in the
# registry view of the DLL's own architecture (a path without spaces).
for arch in x86 x64; do
  dll=${build[$arch]}/vexacodec.dll
  imports=$(objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
  echo "wine: $arch imports $imports"
  check "$arch: imports only system DLLs ($imports)" \
    bash -c "! grep -qiE '(^| )(lib[^ ]*|[^ ]*jpeg[^ ]*|[^ ]*stdc[^ ]*)\.dll' <<<'$imports'"
  check "$arch: exports DriverProc" bash -c "objdump -p '$dll' | grep -qE '\] DriverProc$'"
  mkdir -p "$WINEPREFIX/drive_c/vexa/$arch"
  cp "$dll" "$WINEPREFIX/drive_c/vexa/$arch/"
  wine reg add "$drivers" /v vidc.TQXn /t REG_SZ /d "C:\\vexa\\$arch\\vexacodec.dll" /f \
    /reg:${view[$arch]} >/dev/null 2>&1
done

for arch in x86 x64; do
  wine reg delete "$settings" /f >/dev/null 2>&1
  run_host "$arch" identity identity "C:\\vexa\\$arch\\vexacodec.dll"
done

# A hostile host: top-down bitmaps of every kind, ids the codec never gave
# or has closed, short open records, INT_MIN heights and output headers
# enlarged after the begin, every host buffer against a guard page.
for arch in x86 x64; do
  wine reg delete "$settings" /f >/dev/null 2>&1
  run_host "$arch" "hostile host" hostile "C:\\vexa\\$arch\\vexacodec.dll"
done

# Three streams of different kinds in one process through the compression
# manager, compressed and decoded with their messages interleaved.
for arch in x86 x64; do
  wine reg delete "$settings" /f >/dev/null 2>&1
  run_host "$arch" "streams of different kinds at once" streams
done

# Frames: the Linux library writes the references, each host compresses and
# decompresses the same pictures through the compression manager.
for levels in 1 0; do
  ref=$work/reference-$levels
  mkdir -p "$work/config-$levels/vexa"
  printf '[HKEY_CURRENT_USER\\Software\\Vexa Technology\\Software M-JPEG Codec]\n"Color Space"=dword:%08x\n' \
    "$levels" >"$work/config-$levels/vexa/codec-settings.reg"
  XDG_CONFIG_HOME=$work/config-$levels "$linux/tests/windows/vexa_reference_frames" "$ref" \
    | sed 's/^/  [linux] /'
  cases=$(wc -l <"$ref/cases.txt")
  if [ "$cases" -eq 0 ]; then
    echo "wine: no case compressed on Linux (compression not built yet): frames skipped"
    break
  fi
  for arch in x86 x64; do
    wine reg delete "$settings" /f >/dev/null 2>&1
    wine reg add "$settings" /v "Color Space" /t REG_DWORD /d "$levels" /f >/dev/null 2>&1
    out=$work/$arch-$levels
    run_host "$arch" "frames (Color Space $levels)" frames "$(winpath "$ref")" "$(winpath "$out")"
    if diff -rq "$ref/frames" "$out/frames" >"$work/diff.log" 2>&1; then
      pass
      echo "wine: $arch, Color Space $levels: $cases cases, $(ls "$out/frames" | wc -l) files identical to Linux"
    else
      head -n 20 "$work/diff.log"
      fail "$arch: frames with Color Space $levels differ from Linux"
    fi
  done
done

# The second pass must have changed what the codec makes, or it proved
# nothing about the Windows side reading its settings.
if [ -d "$work/reference-0/frames" ]; then
  check "Color Space 0 and 1 give different frames" \
    bash -c "! cmp -s '$work/reference-1/frames/ntsc_20-1_0.tqx' '$work/reference-0/frames/ntsc_20-1_0.tqx'"
fi

# A file written by a Windows host through the AVI library, read back by
# FFmpeg and by vexa over the Linux library: the frames vexa decodes are the
# frames the Windows host gets back through the AVI library.
if [ "${cases:-0}" -gt 0 ]; then
  avi=$work/x86-avi.avi
  mkdir -p "$work/avi-frames"
  run_host x86 "AVI file" avi "$(winpath "$avi")" 5 "$(winpath "$work/avi-frames")"
  probe=$(ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=codec_tag_string,width,height,nb_read_packets -of csv=p=0 "$avi" 2>&1)
  echo "wine: ffprobe: $probe"
  check "AVI file holds 5 TQXn frames of 720 x 486 (ffprobe: $probe)" \
    test "$probe" = "TQXn,720,486,5"
  vexa=$linux/tools/vexa/vexa
  if [ -x "$vexa" ]; then
    export XDG_CONFIG_HOME=$work/config-vexa
    check "vexa info finds every frame of the AVI file sound" "$vexa" info "$avi" >/dev/null
    check "vexa decodes the AVI file" "$vexa" decode "$avi" -o "$work/linux-avi.avi" --quiet
    # vexa writes 24-bit DIB frames into the AVI; FFmpeg hands them over
    # top-down, so they are turned back to a DIB's row order.
    ffmpeg -v error -i "$work/linux-avi.avi" -vf vflip -f rawvideo -pix_fmt bgr24 -y \
      "$work/linux-avi.raw"
    cat "$work"/avi-frames/frame_{0..4}.rgb >"$work/windows-avi.raw" 2>/dev/null
    check "frames decoded on Linux equal those the Windows host read back" \
      cmp -s "$work/linux-avi.raw" "$work/windows-avi.raw"
    unset XDG_CONFIG_HOME
  fi
fi

# The dialogs in real windows, on a virtual X display: the host works them
# from a second thread through the window system and checks the settings
# they save.
for arch in x86 x64; do
  wine reg delete "$settings" /f >/dev/null 2>&1
  log=$work/dialogs.log
  xvfb-run -a wine "${build[$arch]}/tests/windows/vexa_wintest.exe" dialogs 2>&1 | tr -d '\r' \
    | grep -v '^X connection to' >"$log"
  sed "s/^/  [$arch] /" "$log"
  if grep -q '^wintest dialogs: .* 0 failed$' "$log"; then pass; else fail "$arch: dialogs"; fi
done

# The release folder's install and uninstall scripts: the zip's folder as a
# user unpacks it, or one put together from the builds.
if [ -n "$zip" ]; then
  mkdir -p "$work/unpacked"
  (cd "$work/unpacked" && cmake -E tar xf "$zip")
  release=$work/unpacked/vexa-codec-windows
  contents=$(cd "$work/unpacked" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  echo "wine: the zip holds $contents"
  check "the zip holds the read-me, both scripts and both DLLs, and nothing else ($contents)" \
    test "$contents" = "./vexa-codec-windows/README.txt ./vexa-codec-windows/install.cmd \
./vexa-codec-windows/uninstall.cmd ./vexa-codec-windows/x64/vexacodec.dll ./vexa-codec-windows/x86/vexacodec.dll "
  for arch in x86 x64; do
    dll=$release/$arch/vexacodec.dll
    sections=$(objdump -h "$dll" | awk '$1 ~ /^[0-9]+$/ {print $2}' | tr '\n' ' ')
    check "$arch: the zip's DLL has no debug sections ($sections)" \
      bash -c "! grep -qE '(^| )\.debug_' <<<'$sections'"
    check "$arch: the zip's DLL names its debug file" \
      bash -c "objdump -s -j .gnu_debuglink '$dll' | grep -q 'vexacodec.dll.d'"
    # Every section that is loaded holds the same bytes as in the build.
    loaded=$(objdump -h "$dll" | awk '$1 ~ /^[0-9]+$/ && $2 != ".gnu_debuglink" {printf " -j %s", $2}')
    check "$arch: the zip's DLL is the build's without its debug information" \
      bash -c "cmp -s <(objdump -s $loaded '$dll' | tail -n +3) \
        <(objdump -s $loaded '${build[$arch]}/vexacodec.dll' | tail -n +3)"
  done
else
  release=$work/release
  mkdir -p "$release/x86" "$release/x64"
  cp "${build[x86]}/vexacodec.dll" "$release/x86/"
  cp "${build[x64]}/vexacodec.dll" "$release/x64/"
  cp "$root/platform/win32/install.cmd" "$root/platform/win32/uninstall.cmd" "$release/"
fi
wine reg delete "$drivers" /v vidc.TQXn /f /reg:32 >/dev/null 2>&1
wine reg delete "$drivers" /v vidc.TQXn /f /reg:64 >/dev/null 2>&1
(cd "$release" && wine cmd /c install.cmd) | tr -d '\r' | sed 's/^/  /'
for arch in x86 x64; do
  entry=$(wine reg query "$drivers" /v vidc.TQXn /reg:${view[$arch]} 2>/dev/null | tr -d '\r' | grep -i tqxn)
  check "$arch: install.cmd registers vexacodec.dll ($entry)" grep -q 'REG_SZ *vexacodec.dll$' <<<"$entry"
done
check "install.cmd puts the 32-bit DLL in SysWOW64" \
  cmp -s "$release/x86/vexacodec.dll" "$WINEPREFIX/drive_c/windows/syswow64/vexacodec.dll"
check "install.cmd puts the 64-bit DLL in System32" \
  cmp -s "$release/x64/vexacodec.dll" "$WINEPREFIX/drive_c/windows/system32/vexacodec.dll"
# The installed DLLs answer a host as the builds' did.
if [ -n "$zip" ]; then
  for arch in x86 x64; do
    wine reg delete "$settings" /f >/dev/null 2>&1
    run_host "$arch" "identity of the DLL install.cmd installed" identity 'C:\windows\system32\vexacodec.dll'
  done
fi
(cd "$release" && wine cmd /c uninstall.cmd) | tr -d '\r' | sed 's/^/  /'
for arch in x86 x64; do
  check "$arch: uninstall.cmd removes the registration" \
    bash -c "! wine reg query '$drivers' /v vidc.TQXn /reg:${view[$arch]} >/dev/null 2>&1"
done
check "uninstall.cmd removes the DLLs" \
  test ! -e "$WINEPREFIX/drive_c/windows/syswow64/vexacodec.dll" -a \
  ! -e "$WINEPREFIX/drive_c/windows/system32/vexacodec.dll"

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
