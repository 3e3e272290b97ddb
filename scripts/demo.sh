#!/usr/bin/env bash
# Builds the codec and vexa, then runs vexa on its built-in default input.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build >/dev/null
exec build/tools/vexa/vexa demo "$@"
