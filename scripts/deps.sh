#!/usr/bin/env bash
# Installs what building (deps.sh build) or testing (deps.sh test) needs on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building the widget needs nothing that only the tests use (its build has no test tree).
# ca-certificates: npm reaches its registry over TLS, and a minimal Debian has no CA store.
build_pkgs=(cmake g++ make pkg-config git ca-certificates libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  nlohmann-json3-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xcompmgr
  chromium xvfb xauth xdotool x11-utils imagemagick clang libclang-rt-14-dev
  mutter xwayland dbus-daemon g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  clang-format-14
  locales)  # glibc's locale sources: the Windows tests make zh_CN.UTF-8 for Wine from them
# The fonts the stylesheet asks for: Inter, and Noto Sans CJK (with its bold) for Chinese.
font_pkgs=(fonts-inter fonts-noto-cjk)

pkgs=("${build_pkgs[@]}" "${font_pkgs[@]}")
[ "${1:-build}" = test ] && pkgs+=("${test_pkgs[@]}")

# The system's npm fetches a project-local Node 20 when the system's node is older.
. scripts/node.sh
command -v node >/dev/null || pkgs+=(nodejs)
command -v npm >/dev/null || pkgs+=(npm)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
node_setup

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.veltrane-lock
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  npm ci --no-audit --no-fund
  echo "$want" >"$stamp"
fi
