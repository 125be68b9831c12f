#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix:
#   wine-run.sh <prefix> <program.exe> [args…]
# The prefix is made on first use (a lock keeps parallel tests from making it twice).
# VELTRANE_WINE_GRAPHICS=x11 makes a new prefix show windows on $DISPLAY.
# Wine maps file names and picks the system's messages by the Unix locale, so it gets a
# UTF-8 one whatever the caller's (C.UTF-8 exists on every Debian), or the one a test asks
# for in VELTRANE_WINE_LC_ALL.
# The Wine server is started here with its standard streams on /dev/null: one that the
# program started itself would hold the caller's pipes (ctest's) open after it ends.
# Wine's menu and file-association builder is off, and Wine has a home of its own beside
# the prefix: making a prefix would otherwise write menu entries and MIME types into the
# user's home.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export HOME="$(dirname "$prefix")/wine-home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir -p "$HOME"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver

mkdir -p "$prefix"
{
  flock 9
  # None of these may keep the lock (fd 9) when it outlives this script. A new server
  # (status 2: one is running already) gets the prefix's own background programs started
  # by wineboot, so that they do not inherit the streams of the program run below.
  started=0
  "$server" -p60 </dev/null >/dev/null 2>&1 9>&- && started=1
  if [ ! -f "$prefix/.made" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
    # Windows need a graphics driver: Wine's null one, which needs no display, unless the
    # caller asks for X11 on the display it gives.
    # The desktop that wineboot started keeps the driver it found: start it again.
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "${VELTRANE_WINE_GRAPHICS:-null}" /f \
      </dev/null >/dev/null 2>&1 9>&-
    "$server" -k </dev/null >/dev/null 2>&1 9>&- || true
    "$server" -w </dev/null >/dev/null 2>&1 9>&- || true
    "$server" -p60 </dev/null >/dev/null 2>&1 9>&-
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
    touch "$prefix/.made"
  elif [ "$started" = 1 ]; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
} 9>"$prefix.lock"
exec env LC_ALL="${VELTRANE_WINE_LC_ALL:-C.UTF-8}" "$wine" "$@" </dev/null
