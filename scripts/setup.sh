#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and vexa need.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
./scripts/enable-windows-sources.sh
apt-get update -qq
apt-get install -y -qq --no-install-recommends $(cat .ci/packages.txt) >/dev/null
