#!/usr/bin/env bash
# Builds the Debian package: configures build-package/ for the prefix /usr
# (without the tests and benchmarks), builds it, and lets CPack write
# vexa_<version>_<arch>.deb, which is copied into dist/.
#
#   scripts/package.sh              dist/vexa_<version>_<arch>.deb
#   apt-get install ./dist/vexa_*.deb
#
# Needs the packages of .ci/packages.txt (dpkg-shlibdeps of dpkg-dev works
# out the package's dependencies).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VEXA_PACKAGE_BUILD:-build-package}
dist=${VEXA_PACKAGE_DIST:-dist}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/vexa_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
mkdir -p "$dist"
rm -f "$dist"/vexa_*.deb
for deb in "$build"/vexa_*.deb; do
  cp "$deb" "$dist/"
  echo "package: $dist/$(basename "$deb")"
done
