#!/usr/bin/env bash
# Runs a command as the client of a headless GNOME compositor (mutter) in a runtime
# directory and D-Bus session of its own, and exits with the command's status.
#
#   under-mutter.sh xwayland|wayland COMMAND [ARG...]
#
# "xwayland": a Wayland session that offers X11 too (WAYLAND_DISPLAY and DISPLAY set);
# "wayland": Wayland alone (no DISPLAY).
set -euo pipefail
session=$1
shift
case "$session" in
  xwayland) x11=() ;;
  wayland) x11=(--no-x11) ;;
  *) echo "unknown session: $session" >&2; exit 2 ;;
esac
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
echo 1 >"$runtime/status"
# A home of its own as well: Mesa would put the compositor's shader cache below the
# account's home directory (it does not go by HOME) unless XDG_CACHE_HOME names a place.
home=$runtime/home
mkdir -p "$home"
env -u DISPLAY -u WAYLAND_DISPLAY -u GDK_BACKEND XDG_RUNTIME_DIR="$runtime" HOME="$home" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" \
  dbus-run-session -- mutter --wayland --headless "${x11[@]}" --virtual-monitor 1280x800 \
  --wayland-display=wayland-veltrane -- bash -c '"$@"; echo $? >"$XDG_RUNTIME_DIR/status"' _ "$@" || true
exit "$(cat "$runtime/status")"
