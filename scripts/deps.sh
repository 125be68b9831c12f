#!/usr/bin/env bash
# Installs what building (deps.sh build), testing (deps.sh test) or the Windows release
# build (deps.sh windows) needs on Debian 12. Safe to run again: it installs only what is
# missing. Each step prints one line; what the installers print goes to build/deps.log,
# which a failure names.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-build}

# Building the widget needs nothing that only the tests use (its build has no test tree).
# ca-certificates: npm reaches its registry over TLS, and a minimal Debian has no CA store.
build_pkgs=(cmake g++ make pkg-config git ca-certificates libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  nlohmann-json3-dev)
windows_pkgs=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xcompmgr
  chromium xvfb xauth xdotool x11-utils imagemagick clang libclang-rt-14-dev
  mutter xwayland dbus-daemon "${windows_pkgs[@]}" wine64
  clang-format-14
  locales) # glibc's locale sources: the Windows tests make zh_CN.UTF-8 for Wine from them
# The fonts the stylesheet asks for: Inter, and Noto Sans CJK (with its bold) for Chinese.
font_pkgs=(fonts-inter fonts-noto-cjk)

case $mode in
  build) pkgs=("${build_pkgs[@]}" "${font_pkgs[@]}") ;;
  test) pkgs=("${build_pkgs[@]}" "${font_pkgs[@]}" "${test_pkgs[@]}") ;;
  windows) pkgs=("${build_pkgs[@]}" "${windows_pkgs[@]}") ;;
  *)
    echo "usage: deps.sh [build|test|windows]" >&2
    exit 2
    ;;
esac

# The WebView2 SDK of the Windows build comes through `dotnet restore`, and Debian has no
# .NET SDK: say what to install before anything else is done where the build cannot go
# without it (CI=true for the tests, and the release build). Elsewhere the tests go on
# without a web view, which configuring the Windows build says (once, there).
dotnet_hint="the .NET SDK (dotnet, any version; not a Debian package: see \"On Windows\" in README.md)"
if [ "$mode" != build ] && ! command -v dotnet >/dev/null; then
  if [ "$mode" = windows ] || [ "${CI:-}" = true ]; then
    echo "dotnet is missing: the Windows build needs it to fetch the WebView2 SDK; install $dotnet_hint" >&2
    exit 1
  fi
fi

# The project-local Node.js, when the system's is too old, comes from the npm registry
# through curl (scripts/node.sh): Debian's nodejs and npm are never needed.
. scripts/node.sh
node_ok && npm_ok || pkgs+=(curl)

mkdir -p build
log=build/deps.log
: >"$log"
# Runs a step with its output in the log; on failure shows the log's end and names it.
logged() { # what command…
  local what=$1 status=0
  shift
  "$@" >>"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$log" >&2
    echo "$what failed (status $status); the whole output is in $log" >&2
    exit "$status"
  fi
}

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing Debian packages, and no sudo to install them: as root, run" \
        "\`apt-get update && apt-get install --no-install-recommends ${missing[*]}\` (or install sudo)," \
        "then run this again." >&2
      exit 1
    fi
    SUDO=(sudo)
  fi
  apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  logged "apt-get update" "${apt[@]}" update
  # What apt will install: the packages asked for and what they need.
  all=$(apt-get install -s --no-install-recommends "${missing[@]}" 2>>"$log" | grep -c '^Inst ' || true)
  echo "installing ${#missing[@]} Debian packages, $all with what they need: ${missing[*]}"
  logged "apt-get install" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi
# One line, or the reason it could not be fetched.
node_setup

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.veltrane-lock
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "installing the page's npm packages (npm ci; package-lock.json lists $(grep -c '"node_modules/' package-lock.json))"
  logged "npm ci" npm ci --no-audit --no-fund
  echo "$want" >"$stamp"
fi
