#!/usr/bin/env bash
# Cross-builds the Windows DLL for 32-bit (x86) and 64-bit (x64) Windows with
# mingw-w64, each against a static libjpeg-turbo cross-built from Debian's
# own source package, installs both into one release folder, strips them and
# packs the release into a zip file.
#
#   scripts/build-windows.sh            build into build-win32/, build-win64/
#                                       and dist/windows/
#
# dist/windows/ then holds x86/vexacodec.dll and x64/vexacodec.dll, stripped,
# each with its debug information beside it (vexacodec.dll.debug, which the
# DLL names in its debug link), install.cmd, uninstall.cmd and README.txt,
# and vexa-codec-windows.zip: all of these but the debug files, in a folder
# vexa-codec-windows/.
#
# Needs the packages of .ci/packages.txt and source entries in the apt
# sources (scripts/enable-windows-sources.sh). VEXA_WIN_DEPS (default
# build-windeps/) holds the library's source and the two static builds; they
# are made once and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deps=${VEXA_WIN_DEPS:-$root/build-windeps}
dist=${VEXA_WIN_DIST:-$root/dist/windows}
mkdir -p "$deps/src"

# Debian's source package, with Debian's patches applied by apt-get source.
src=$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
if [ -z "$src" ]; then
  (cd "$deps/src" && apt-get source -qq libjpeg-turbo >/dev/null)
  src=$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
fi
[ -n "$src" ] || { echo "build-windows: no libjpeg-turbo source" >&2; exit 1; }

build_jpeg() {  # triple-arch
  local arch=$1
  if [ ! -f "$deps/$arch/lib/libjpeg.a" ]; then
    # The 6b interface (library version 62) with its SIMD code, static only.
    cmake -S "$src" -B "$deps/build-$arch" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/$arch" \
      -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
      -DWITH_SIMD=ON -DREQUIRE_SIMD=ON >/dev/null
    cmake --build "$deps/build-$arch" --target jpeg-static >/dev/null
    install -d "$deps/$arch/lib" "$deps/$arch/include"
    install -m 644 "$deps/build-$arch/libjpeg.a" "$deps/$arch/lib/"
    install -m 644 "$deps/build-$arch/jconfig.h" "$src/jerror.h" "$src/jmorecfg.h" \
      "$src/jpeglib.h" "$deps/$arch/include/"
  fi
}

build_codec() {  # triple-arch build-dir
  local arch=$1 dir=$2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
    -DJPEG_INCLUDE_DIR="$deps/$arch/include" -DJPEG_LIBRARY="$deps/$arch/lib/libjpeg.a" >/dev/null
  cmake --build "$dir"
  cmake --install "$dir" --prefix "$dist" >/dev/null
}

# The release's time stamps (the PE header that strip and objcopy write, the
# zip's entries) are those of the last commit, so the same sources give the
# same files.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

# The installed DLL without its debug sections and symbols; they go into a
# file beside it that the DLL names, where a debugger finds them.
strip_dll() {  # triple-arch release-arch
  local tools=$1-w64-mingw32 dll=$dist/$2/vexacodec.dll
  rm -f "$dll.debug"
  "$tools-objcopy" --only-keep-debug "$dll" "$dll.debug"
  "$tools-strip" --strip-all "$dll"
  (cd "$(dirname "$dll")" && "$tools-objcopy" --add-gnu-debuglink=vexacodec.dll.debug vexacodec.dll)
}

# The release as users get it, in a folder of its own inside the zip.
pack_release() {
  local name=vexa-codec-windows stage=$deps/zip
  rm -rf "$stage" && mkdir -p "$stage/$name/x86" "$stage/$name/x64"
  cp "$dist/install.cmd" "$dist/uninstall.cmd" "$dist/README.txt" "$stage/$name/"
  cp "$dist/x86/vexacodec.dll" "$stage/$name/x86/"
  cp "$dist/x64/vexacodec.dll" "$stage/$name/x64/"
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$dist/$name.zip"
  # -X: no Unix owners or extra time fields; entries in a fixed order.
  (cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -q -9 "$dist/$name.zip" -@)
}

build_jpeg i686
build_jpeg x86_64
build_codec i686 build-win32
build_codec x86_64 build-win64
strip_dll i686 x86
strip_dll x86_64 x64
pack_release
echo "build-windows: $dist/vexa-codec-windows.zip ($dist/x86/vexacodec.dll $dist/x64/vexacodec.dll)"
