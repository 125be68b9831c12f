#!/usr/bin/env bash
# Installs what is missing and runs every test: page unit tests, the page build, browser
# tests against the built page, then the native build and its tests (CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
# The Node.js that deps.sh settled on (the project-local one when the system's is too old)
# runs every page step and the native side's node-based tests.
. scripts/node.sh
echo "== Node.js $(node --version) at $(command -v node)"

echo "== set-up scripts"
bash scripts/tests/node-choice.sh

echo "== page unit tests"
npx vitest run

echo "== page build"
npm run build

shopt -s nullglob
browser_tests=(web/e2e/*.test.mjs)
if [ ${#browser_tests[@]} -gt 0 ]; then
  echo "== browser tests"
  node --test --test-concurrency=1 "${browser_tests[@]}"
fi

echo "== native build and tests"
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODE="$(command -v node)" >/dev/null
cmake --build build/native -j"$(nproc)"
# Benchmarks first, with their figures in the output; then every other test.
echo "== benchmarks"
ctest --test-dir build/native --output-on-failure -L bench -V | grep -v '^[0-9]*: Test command\|^[0-9]*: Working Directory\|^[0-9]*: Environment'
echo "== native tests"
ctest --test-dir build/native --output-on-failure -LE bench -j"$(nproc)"
