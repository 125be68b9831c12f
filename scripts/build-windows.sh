#!/usr/bin/env bash
# Installs what is missing and builds the Windows release files into build/veltrane-windows/:
# veltrane.exe without its debug information, and beside it WebView2Loader.dll with its
# licence, WebView2Loader.LICENSE.txt. The same build definition as the Windows tests'
# (scripts/test.sh, build/windows) and the same compiler settings, in a tree of its own
# without the tests (build/windows-release). Needs the .NET SDK for the WebView2 SDK.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
. scripts/node.sh # the brotli sources come through npm
bash scripts/page.sh
tree=build/windows-release out=build/veltrane-windows
cmake -S native -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$PWD/native/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$tree" -j"$(nproc)" --target veltrane
rm -rf "$out"
cmake --install "$tree" --strip --prefix "$out" >/dev/null
echo "The Windows release files are in $out:"
ls -l "$out"
