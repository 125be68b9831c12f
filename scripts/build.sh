#!/usr/bin/env bash
# Builds the page into dist/ and the executable (which embeds dist/) into build/native,
# without the test tree (scripts/test.sh configures the same folder with it). With target
# names, builds only those. Only what changed is built again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/page.sh
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/native -j"$(nproc)" ${1:+--target "$@"}
