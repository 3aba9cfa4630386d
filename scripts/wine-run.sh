#!/bin/sh
# Runs a Windows program under Wine in the build's own prefix, quietly.
# Used by ctest as the cross-compiling emulator. The prefix is created on
# first use (serialised with a lock, as ctest may run tests in parallel).
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${MARLIN_WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG=-all
export WINEARCH=win32
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}"
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        DISPLAY= wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    # Wine links the user's Desktop, Documents and the like to the home
    # folder: tests that create shortcuts must not write outside the prefix.
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        [ -L "$link" ] && rm -f "$link" && mkdir -p "$link"
    done
    # Wine's own fonts (Debian's fonts-wine: MS Sans Serif, Tahoma, Marlett
    # for the caption buttons) are not found where the package puts them
    # (Debian's Wine 8 looks under a path it cannot open); linked into the
    # prefix's Fonts folder they are, instead of substitutes.
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    for font in /usr/share/wine/fonts/*; do
        [ -e "$font" ] && [ -d "$fonts" ] && [ ! -e "$fonts/${font##*/}" ] && ln -s "$font" "$fonts/"
    done
) 9>"$WINEPREFIX.lock"
exec wine "$@"
