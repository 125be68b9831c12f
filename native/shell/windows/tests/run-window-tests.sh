#!/usr/bin/env bash
# Runs the window tests under a display of their own, in the window tests' Wine prefix at
# one DPI:
#   run-window-tests.sh <wine-run.sh> <prefix> <dpi> <tests.exe> [args…]
# The first run makes the prefix (Wine's X11 driver, on that run's display); a later run
# takes it as it is and switches its DPI in place. A prefix has one server and one
# desktop, so the runs take turns (CTest's RESOURCE_LOCK), and each ends its server.
# The screen is large enough for 260 × 800 logical pixels at a scale of 2, and its work
# area is smaller than the screen (as a taskbar would leave it). There is no window
# manager, so Wine manages its windows itself: left to an absent one, a maximized window
# would be restored again at once. The prefix's server, and with it Wine's desktop
# process, ends before the display does.
set -euo pipefail
wine_run=$1 prefix=$2 dpi=$3
shift 3
export WINEPREFIX=$prefix WINEDEBUG=-all VELTRANE_TEST_DPI=$dpi VELTRANE_WINE_GRAPHICS=x11
/usr/lib/wine/wineserver -k 2>/dev/null || true
exec xvfb-run -a -s "-screen 0 2560x1800x24 -noreset" bash -c '
  set -uo pipefail
  wine_run=$1
  shift
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 40,20,2400,1700
  "$wine_run" "$WINEPREFIX" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD \
    /d "$VELTRANE_TEST_DPI" /f >/dev/null 2>&1
  "$wine_run" "$WINEPREFIX" reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  "$wine_run" "$WINEPREFIX" "$@"
  status=$?
  /usr/lib/wine/wineserver -k 2>/dev/null
  exit $status' bash "$wine_run" "$@"
