#!/usr/bin/env bash
# Prepares apt for the Windows build (run as root, before apt-get update):
# the i386 architecture for 32-bit Wine, and source entries beside the binary
# ones so that build-windows.sh can fetch libjpeg-turbo's source package.
set -euo pipefail
dpkg --add-architecture i386
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$f"
done
if [ -f /etc/apt/sources.list ]; then
  # One-line entries: a deb-src twin for every deb line that has none.
  while read -r line; do
    twin="deb-src${line#deb}"
    grep -qxF "$twin" /etc/apt/sources.list || echo "$twin" >>/etc/apt/sources.list
  done < <(grep -E '^deb[[:space:]]' /etc/apt/sources.list || true)
fi
