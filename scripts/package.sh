#!/usr/bin/env bash
# Builds the Debian packages as Debian builds them: dpkg-buildpackage over
# debian/ (dh with CMake), in a copy of the source tree under build-package/,
# so that the packages, the build information and the debug symbols land
# there and not beside the checkout. The .debs are copied into dist/:
#
#   scripts/package.sh        dist/libvexacodec2_<version>_<arch>.deb, libvexacodec-dev,
#                             vexa, gstreamer1.0-vexa, vlc-plugin-vexa
#   apt-get install ./dist/*.deb
#
# A tree that does not build the VLC module (no vlc/ folder) is built with
# the profile pkg.vexacodec.novlc, which leaves out vlc-plugin-vexa.
#
# Needs the packages of .ci/packages.txt (debhelper and dpkg-dev among them;
# dpkg-checkbuilddeps names any build dependency missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VEXA_PACKAGE_BUILD:-build-package}
dist=${VEXA_PACKAGE_DIST:-dist}

version=$(dpkg-parsechangelog -S Version)
source=$(dpkg-parsechangelog -S Source)
tree=$build/$source-$version

# The working tree as it is, committed or not, without build folders, the
# packages already made or the repository itself.
rm -rf "$build"
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$tree"
else
  tar --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi

profiles=
if [ ! -f "$tree/vlc/CMakeLists.txt" ]; then
  profiles=pkg.vexacodec.novlc
  echo "package: no VLC module in this tree, vlc-plugin-vexa is left out"
fi

(cd "$tree" && dpkg-buildpackage -us -uc -b ${profiles:+-P"$profiles"} -j"${VEXA_PACKAGE_JOBS:-$(nproc)}") \
  >"$build/dpkg-buildpackage.log" 2>&1 || {
  tail -n 60 "$build/dpkg-buildpackage.log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $build/dpkg-buildpackage.log" >&2
  exit 1
}

# The debug symbols (the -dbgsym packages) stay in $build.
mkdir -p "$dist"
rm -f "$dist"/*.deb
for deb in "$build"/*_"$version"_*.deb; do
  case "$deb" in *-dbgsym_*) continue ;; esac
  cp "$deb" "$dist/"
  echo "package: $dist/$(basename "$deb")"
done
