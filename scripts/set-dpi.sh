#!/bin/sh
# Makes the Wine prefix MARLIN_WINEPREFIX (created if need be) report a screen
# of DPI dots per inch to its programs, as Windows' display scaling does
# (96 = 100 %, 144 = 150 %). Nothing changes when it already does.
#   MARLIN_WINEPREFIX=PREFIX scripts/set-dpi.sh DPI
here=$(cd "$(dirname "$0")/.." && pwd)
dpi=${1:?usage: set-dpi.sh DPI}
: "${MARLIN_WINEPREFIX:?set MARLIN_WINEPREFIX}"
export MARLIN_WINEPREFIX WINEPREFIX="$MARLIN_WINEPREFIX"
marker="$WINEPREFIX/.marlin-dpi"
[ -f "$marker" ] && [ "$(cat "$marker")" = "$dpi" ] && exit 0
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    DISPLAY= "$here/scripts/wine-run.sh" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
        { echo "set-dpi.sh: cannot set LogPixels in $WINEPREFIX" >&2; exit 1; }
done
wineserver -w
echo "$dpi" >"$marker"
