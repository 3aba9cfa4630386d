#!/bin/sh
# Runs the install engine's tests on a display of their own (message boxes)
# with a small tmpfs mounted as drive M: of the Wine prefix, for the
# disk-full test. Without the right to mount, that test skips itself.
# Usage: run_install_tests.sh INSTALL_TESTS_EXE [ARG...]
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
if [ "${MARLIN_INSIDE_DISPLAY:-}" != 1 ]; then
    MARLIN_INSIDE_DISPLAY=1 exec "$root/scripts/xvfb-run.sh" sh "$0" "$@"
fi

# Inside scripts/xvfb-run.sh: the prefix exists and MARLIN_WINEPREFIX names it.
drive="$MARLIN_WINEPREFIX/dosdevices/m:"
mountpoint=$(mktemp -d "${TMPDIR:-/tmp}/marlin-full.XXXXXX")
mounted=0
if mount -t tmpfs -o size=2m marlin-full "$mountpoint" 2>/dev/null; then
    mounted=1
    rm -f "$drive"
    ln -s "$mountpoint" "$drive"
    export MARLIN_FULL_DRIVE=M:
else
    echo "run_install_tests.sh: cannot mount a tmpfs; the disk-full test is skipped" >&2
fi

"$root/scripts/wine-run.sh" "$@"
status=$?

WINEPREFIX="$MARLIN_WINEPREFIX" wineserver -k >/dev/null 2>&1
if [ $mounted = 1 ]; then
    rm -f "$drive"
    umount "$mountpoint" 2>/dev/null || umount -l "$mountpoint"
fi
rmdir "$mountpoint"
exit $status
