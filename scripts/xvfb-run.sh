#!/bin/sh
# Runs a command on an X display of its own (Xvfb, 1024x768 unless
# MARLIN_SCREEN says otherwise) with the Wine prefix of the UI tests, then
# cleans up: every Wine process of that prefix is ended and
# Xvfb is stopped, whatever the command did. The exit code is the command's.
#   scripts/xvfb-run.sh COMMAND [ARG...]
# Inside, scripts/wine-run.sh runs programs in that prefix on that display.
# The prefix (build/wineprefix-ui unless MARLIN_WINEPREFIX says otherwise) is
# created without a display on first use, as a desktop process started there
# would keep the prefix away from every later display. Tests sharing the
# prefix must not run at the same time (ctest: RESOURCE_LOCK).
here=$(cd "$(dirname "$0")/.." && pwd)
export MARLIN_WINEPREFIX="${MARLIN_WINEPREFIX:-$here/build/wineprefix-ui}"
[ $# -gt 0 ] || { echo "usage: xvfb-run.sh COMMAND [ARG...]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/marlin-xvfb.XXXXXX")
xvfb=""
stop_wine() { WINEPREFIX="$MARLIN_WINEPREFIX" wineserver -k >/dev/null 2>&1; }
cleanup() {
    stop_wine
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A Wine server left by an earlier run would still talk to its old display.
stop_wine
# The prefix is created before the display exists (wine-run.sh does it under
# a lock). Its windows are not handed to a window manager, as none runs here:
# otherwise Wine waits two seconds for one whenever a window is hidden.
settings="$MARLIN_WINEPREFIX/.marlin-ui-settings"
if [ ! -f "$settings" ]; then
    DISPLAY= "$here/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' \
        /v Managed /d N /f >/dev/null 2>&1 && touch "$settings"
    stop_wine
fi

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 "${MARLIN_SCREEN:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$work/display" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if [ ! -s "$work/display" ]; then
    echo "xvfb-run.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY

"$@"
status=$?
exit $status
