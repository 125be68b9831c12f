#!/usr/bin/env bash
# Installs what is missing and runs every test: the formatting check, the page's type
# check and unit tests, the page build, browser tests against the built page, the native
# build and its tests (CTest), the Windows build (mingw-w64) and its tests under Wine, then a clang build of
# the native tree that fuzzes the command channel for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
# The Node.js that deps.sh settled on (the project-local one when the system's is too old)
# runs every page step and the native side's node-based tests.
. scripts/node.sh
echo "== Node.js $(node --version) at $(command -v node)"
# npm would write a debug log and an update check into the home at every npm and npx run.
export npm_config_logs_max=0 npm_config_update_notifier=false

echo "== set-up scripts"
bash scripts/tests/node-choice.sh
bash scripts/tests/deps-steps.sh
bash scripts/tests/page-build.sh

echo "== formatting (clang-format 14 for the C++, Prettier for the JavaScript, TypeScript, Vue and test pages)"
# npm run format:native:fix and npm run format:fix apply them.
npm run -s format:native
npm run -s format

# The page's steps are package.json's scripts, which `npm test` runs in the same order.
echo "== page type check (the page, its .vue files and its tests)"
npm run -s test:types

echo "== page unit tests"
npm run -s test:unit

echo "== page build"
npm run -s build

# The page's, and the WebView2 bridge's (a script of the Windows shell, tested in the
# engine WebView2 runs). Chromium gets a home of the build tree's (build/browser-home)
# from web/e2e/browser.mjs.
echo "== browser tests"
npm run -s test:browser

echo "== native build and tests"
cmake -S native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DNODE="$(command -v node)" >/dev/null
cmake --build build/native -j"$(nproc)"
# Benchmarks first, with their figures in the output; then every other test.
echo "== benchmarks"
# The page: one live edit of the settings with a small and with a 1 MB settings file.
npx vitest bench --run
# A close of the configuration dialog with 1 MB and 10 MB settings files, in Chromium.
node web/e2e/settings-save.bench.mjs
# Line by line, as the benchmarks print: grep holds a pipe's output back otherwise.
ctest --test-dir build/native --output-on-failure -L bench -V |
  grep --line-buffered -v '^[0-9]*: Test command\|^[0-9]*: Working Directory\|^[0-9]*: Environment'
echo "== native tests"
ctest --test-dir build/native --output-on-failure -LE bench -j"$(nproc)"

echo "== Windows build and tests (mingw-w64, Wine)"
win=build/windows
# Configuring fetches the WebView2 SDK with `dotnet restore`; without dotnet it says so in
# one line and leaves out the web view and its tests (an error under CI=true).
cmake -S native -B "$win" -DCMAKE_TOOLCHAIN_FILE="$PWD/native/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$win" -j"$(nproc)"
# A fresh Wine prefix for every run.
export WINEPREFIX="$PWD/$win/wineprefix"
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
# Made here, before ctest starts its programs side by side: a first discovery that ran
# while the prefix was being made once failed with no output.
bash native/windows/wine-run.sh "$WINEPREFIX" cmd /c exit 0
status=0
ctest --test-dir "$win" --output-on-failure -j"$(nproc)" || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
[ "$status" -eq 0 ] || exit "$status"

echo "== clang build (ASan + UBSan) and fuzzing of the command channel"
CC=clang CXX=clang++ cmake -S native -B build/fuzz -DVELTRANE_FUZZ=ON -DBUILD_TESTING=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The fuzz target, and the glob patterns' tests under ASan: nothing else of this build.
cmake --build build/fuzz -j"$(nproc)" --target channel_fuzz glob_tests
ctest --test-dir build/fuzz -R '^Glob\.' --output-on-failure
# The corpus grows across runs in build/fuzz/corpus; a finding lands in build/fuzz/findings.
mkdir -p build/fuzz/corpus build/fuzz/findings
fuzz_log=build/fuzz/fuzz.log
if ! build/fuzz/shell/fuzz/channel_fuzz -max_total_time=60 -timeout=5 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus native/shell/fuzz/seeds >"$fuzz_log" 2>&1; then
  tail -n 40 "$fuzz_log"
  echo "the command channel's fuzz target found a fault: build/fuzz/findings/ holds the input" >&2
  exit 1
fi
echo "fuzz: $(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_log") messages in 60 s, no finding"
