#!/usr/bin/env bash
# Builds the page into dist/, again only when what it is made from changed: the executable
# embeds every file of dist/, so a page build that changes nothing would still make the
# executable's context again. What it is made from: the files of web/ that git tracks or
# would track (not what tools leave there and .gitignore names, such as Vitest's cache in
# web/node_modules/), the build's settings and the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
# Outside a git work tree (a source archive) nothing says which files those are: the page
# is built every time.
inputs=
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  inputs=$(git ls-files -z --cached --others --exclude-standard -- web package.json package-lock.json vite.config.ts \
    tsconfig.json | sort -zu | while IFS= read -r -d '' f; do
    # A tracked file deleted in the work tree is no input any more.
    [ ! -f "$f" ] || sha256sum -- "$f"
  done | sha256sum | cut -d' ' -f1)
fi
stamp=build/page-inputs.sha256
if [ -z "$inputs" ] || [ ! -f dist/index.html ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$inputs" ]; then
  npm run -s build
  mkdir -p build
  echo "$inputs" >"$stamp"
fi
