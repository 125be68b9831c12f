#!/usr/bin/env bash
# Builds the page into dist/ and the executable (which embeds dist/) into build/native,
# without the test tree (scripts/test.sh configures the same folder with it). With target
# names, builds only those. Only what changed is built again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
# The page again only when what it is made from changed: the executable embeds every file
# of dist/, so a page build that changes nothing still makes its context again.
page_inputs=$(find web package.json package-lock.json vite.config.ts tsconfig.json -type f -print0 | sort -z |
  xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
page_stamp=build/page-inputs.sha256
if [ ! -f dist/index.html ] || [ ! -f "$page_stamp" ] || [ "$(cat "$page_stamp")" != "$page_inputs" ]; then
  npm run -s build
  mkdir -p build
  echo "$page_inputs" >"$page_stamp"
fi
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/native -j"$(nproc)" ${1:+--target "$@"}
