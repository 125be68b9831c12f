#!/usr/bin/env bash
# Installs what is missing and runs every test: page unit tests, the page build, browser
# tests against the built page, the native build and its tests (CTest), then the Windows
# build (mingw-w64) and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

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
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j"$(nproc)"
# Benchmarks first, with their figures in the output; then every other test.
echo "== benchmarks"
ctest --test-dir build/native --output-on-failure -L bench -V | grep -v '^[0-9]*: Test command\|^[0-9]*: Working Directory\|^[0-9]*: Environment'
echo "== native tests"
ctest --test-dir build/native --output-on-failure -LE bench -j"$(nproc)"

echo "== Windows build and tests (mingw-w64, Wine)"
win=build/windows
cmake -S native -B "$win" -DCMAKE_TOOLCHAIN_FILE="$PWD/native/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$win" -j"$(nproc)"
# A fresh Wine prefix for every run, made by the first test that runs a program.
export WINEPREFIX="$PWD/$win/wineprefix"
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
status=0
ctest --test-dir "$win" --output-on-failure -j"$(nproc)" || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit "$status"
