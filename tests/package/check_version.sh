#!/usr/bin/env bash
# Checks that the Debian changelog's newest entry carries the codec's package
# version, the one the build takes from resources/version_info.h (and writes
# into the pkg-config file): a new version needs its changelog entry, or the
# packages would carry another version than the codec and its .pc file.
#
#   check_version.sh DEBIAN_CHANGELOG PACKAGE_VERSION
set -euo pipefail
changelog=$(sed -n '1s/^[a-z0-9][a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$1")
if [ "$changelog" != "$2" ]; then
  echo "version: $1 names ${changelog:-no version}, the codec is $2 (resources/version_info.h);" \
    "give it a new entry at the top of the changelog"
  exit 1
fi
echo "version: $2 in the codec, its pkg-config file and $1"
