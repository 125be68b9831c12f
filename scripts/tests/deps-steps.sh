#!/usr/bin/env bash
# What scripts/deps.sh prints and does, against stand-ins for dpkg-query (two packages
# missing), apt-get, sudo, id, dotnet, node and npm: one line per install step with the
# installers' output in build/deps.log, a log named on failure, a one-line way out
# without sudo, and the .NET SDK named before anything is installed where the build cannot
# go without it.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

stub() { # dir name body
  mkdir -p "$1"
  printf '#!/bin/sh\n%s\n' "$3" >"$1/$2"
  chmod +x "$1/$2"
}
base="$work/base"
# Only these tools besides the stand-ins: the machine's own dotnet, sudo and npm stay out.
mkdir -p "$work/tools"
for tool in bash dirname grep mkdir cat sha256sum cut tail env rm wc; do
  ln -s "$(command -v "$tool")" "$work/tools/$tool"
done
stub "$base" id 'echo 0'
# Every package is installed but these two.
stub "$base" dpkg-query 'case "$*" in *" cmake" | *" fonts-inter") exit 1 ;; esac; echo "install ok installed"'
# install -s lists what it would install; install fails where asked.
stub "$base" apt-get 'echo "apt-get $*" >>"$CALLS"
case "$*" in
  *" -s "*) printf "Inst a\nInst b\nInst c\nInst d\nInst e\n" ;;
  *install*) echo "dpkg: progress line"; [ -z "${APT_FAIL:-}" ] || { echo "E: Unable to locate package"; exit 100; } ;;
esac'
stub "$base" node 'echo v20.20.2'
stub "$base" npm 'echo "npm $*" >>"$CALLS"; mkdir -p node_modules; echo "added 2 packages"'
stub "$work/user" id 'echo 1000'
stub "$work/sudo" sudo 'echo "sudo $*" >>"$CALLS"; exec "$@"'
stub "$work/dotnet" dotnet ''

check() { # name mode expect-status "dirs on PATH" expect-out expect-err [env…]
  local name=$1 mode=$2 want_status=$3 dirs=$4 want_out=$5 want_err=$6
  shift 6
  local dir="$work/$name" status=0
  mkdir -p "$dir/repo/scripts"
  cp "$here/scripts/deps.sh" "$here/scripts/node.sh" "$dir/repo/scripts/"
  printf '{\n  "packages": {\n    "": {},\n    "node_modules/a": {},\n    "node_modules/b": {}\n  }\n}\n' >"$dir/repo/package-lock.json"
  : >"$dir/calls"
  local path=$base
  for d in $dirs; do path="$work/$d:$path"; done
  env -i PATH="$path:$work/tools" CALLS="$dir/calls" "$@" bash "$dir/repo/scripts/deps.sh" "$mode" \
    >"$dir/out" 2>"$dir/err" || status=$?
  local ok=true
  [ "$status" = "$want_status" ] || ok=false
  [ "$(cat "$dir/out")" = "$want_out" ] || ok=false
  if [ -n "$want_err" ]; then
    [ "$(wc -l <"$dir/err")" -le 21 ] && grep -qF -- "$want_err" "$dir/err" || ok=false
  else
    [ ! -s "$dir/err" ] || ok=false
  fi
  if $ok; then
    echo "ok - $name"
  else
    echo "not ok - $name: status $status (want $want_status)"
    sed 's/^/    out: /' "$dir/out"
    sed 's/^/    err: /' "$dir/err"
    failures=$((failures + 1))
  fi
  CALLS_OF=$dir/calls LOG_OF=$dir/repo/build/deps.log
}

installing='installing 2 Debian packages, 5 with what they need: cmake fonts-inter'
npm_line="installing the page's npm packages (npm ci; package-lock.json lists 2)"

check as-root build 0 "" "$installing
$npm_line" ""
grep -q '^apt-get install -y --no-install-recommends cmake fonts-inter$' "$CALLS_OF" && grep -q 'dpkg: progress' "$LOG_OF" ||
  { echo "not ok - as-root: apt-get not run as asked, or its output not in the log"; failures=$((failures + 1)); }

check through-sudo build 0 "user sudo" "$installing
$npm_line" ""
grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install' "$CALLS_OF" ||
  { echo "not ok - through-sudo: apt-get not run through sudo with its settings"; failures=$((failures + 1)); }

check without-sudo build 1 user "" \
  'as root, run `apt-get update && apt-get install --no-install-recommends cmake fonts-inter` (or install sudo), then run this again.'
! grep -q apt-get "$CALLS_OF" || { echo "not ok - without-sudo: apt-get ran"; failures=$((failures + 1)); }

check apt-fails build 100 "" "$installing" "apt-get install failed (status 100); the whole output is in build/deps.log" \
  APT_FAIL=1

# The tests without dotnet: nothing here (configuring the Windows build says it, once), or
# under CI=true an error before anything is installed.
check test-without-dotnet test 0 "" "$installing
$npm_line" ""
check ci-without-dotnet test 1 "" "" "dotnet is missing: the Windows build needs it to fetch the WebView2 SDK; install the .NET SDK" CI=true
[ ! -s "$CALLS_OF" ] || { echo "not ok - ci-without-dotnet: something was installed first"; failures=$((failures + 1)); }
check ci-with-dotnet test 0 dotnet "$installing
$npm_line" "" CI=true
# The Windows release build cannot go without it, CI or not.
check release-without-dotnet windows 1 "" "" "dotnet is missing: the Windows build needs it to fetch the WebView2 SDK"
[ ! -s "$CALLS_OF" ] || { echo "not ok - release-without-dotnet: something was installed first"; failures=$((failures + 1)); }

[ "$failures" = 0 ] && echo PASSED || {
  echo FAILED
  exit 1
}
