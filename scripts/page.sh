#!/usr/bin/env bash
# Builds the page into dist/, again only when what it is made from changed: the executable
# embeds every file of dist/, so a page build that changes nothing would still make the
# executable's context again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
inputs=$(find web package.json package-lock.json vite.config.ts tsconfig.json -type f -print0 | sort -z |
  xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
stamp=build/page-inputs.sha256
if [ ! -f dist/index.html ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$inputs" ]; then
  npm run -s build
  mkdir -p build
  echo "$inputs" >"$stamp"
fi
