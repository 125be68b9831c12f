#!/usr/bin/env bash
# Builds the page into dist/ and the executable (which embeds dist/) into build/native.
# With target names, builds only those (run.sh needs just the executable).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
npm run build
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODE="$(command -v node)" >/dev/null
cmake --build build/native -j"$(nproc)" ${1:+--target "$@"}
