#!/usr/bin/env bash
# When scripts/page.sh builds the page again, in a scratch repository with a stand-in npm
# that records each build: after a change to what the build reads (a tracked or a new
# source, a deleted one, the settings, the lock file, a missing dist/), and never after
# what only tools write beside the sources (Vitest's cache in web/node_modules/.vite/);
# outside a git work tree, always.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/web/components" "$work/bin"
cp "$here/scripts/page.sh" "$here/scripts/node.sh" "$here/.gitignore" "$repo/scripts/"
mv "$repo/scripts/.gitignore" "$repo/"
printf '#!/bin/sh\necho build >>"$BUILDS"\nmkdir -p dist && echo page >dist/index.html\n' >"$work/bin/npm"
chmod +x "$work/bin/npm"
cd "$repo"
echo '<template />' >web/App.vue
echo 'export {};' >web/components/Clock.ts
echo '{}' >package.json
echo '{"lockfileVersion": 3}' >package-lock.json
echo 'export default {};' >vite.config.ts
echo '{}' >tsconfig.json
git init -q .
git add -A

# step: what is done before the run; builds: whether the run builds the page.
rows=(
  "first run|:|yes"
  "nothing changed|:|no"
  "Vitest's cache changes|mkdir -p web/node_modules/.vite/vitest && echo 1 >web/node_modules/.vite/vitest/results.json|no"
  "a tracked source changes|echo '<template><p /></template>' >web/App.vue|yes"
  "a new source, not yet added|echo 'export const x = 1;' >web/components/Date.ts|yes"
  "the new source changes|echo 'export const x = 2;' >web/components/Date.ts|yes"
  "a tracked source is deleted|rm web/components/Clock.ts|yes"
  "the build's settings change|echo 'export default { base: \"/\" };' >vite.config.ts|yes"
  "the lock file changes|echo '{\"lockfileVersion\": 3, \"packages\": {}}' >package-lock.json|yes"
  "dist/ is gone|rm -rf dist|yes"
  "a file outside what the build reads|echo notes >NOTES.md|no"
  # A source archive has no repository to ask what the build reads: it builds every time.
  "outside a git work tree|rm -rf .git|yes"
  "outside a git work tree, nothing changed|:|yes"
)
for row in "${rows[@]}"; do
  IFS='|' read -r step action want <<<"$row"
  eval "$action"
  : >"$work/builds"
  if ! out=$(PATH="$work/bin:$PATH" BUILDS="$work/builds" bash scripts/page.sh 2>&1); then
    echo "not ok - $step: page.sh failed"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
    continue
  fi
  got=no
  [ ! -s "$work/builds" ] || got=yes
  if [ "$got" = "$want" ]; then
    echo "ok - $step: builds $want"
  else
    echo "not ok - $step: builds $got (want $want)"
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ] && echo PASSED || {
  echo FAILED
  exit 1
}
