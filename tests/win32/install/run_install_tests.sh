#!/bin/sh
# Runs the install engine's tests on a display of their own (message boxes)
# with two small tmpfs mounted as drives M: and N: of the Wine prefix, for
# the disk-full test and the full folder. Without the right to mount, those
# tests skip themselves.
# Usage: run_install_tests.sh INSTALL_TESTS_EXE [ARG...]
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
if [ "${MARLIN_INSIDE_DISPLAY:-}" != 1 ]; then
    MARLIN_INSIDE_DISPLAY=1 exec "$root/scripts/xvfb-run.sh" sh "$0" "$@"
fi

# Inside scripts/xvfb-run.sh: the prefix exists and MARLIN_WINEPREFIX names it.
# mount_drive LETTER OPTIONS VARIABLE: a tmpfs with OPTIONS as drive LETTER,
# named in VARIABLE; the tests that need it skip themselves without it.
mountpoints=""
mount_drive() {
    mountpoint=$(mktemp -d "${TMPDIR:-/tmp}/marlin-drive.XXXXXX")
    if mount -t tmpfs -o "$2" marlin-drive "$mountpoint" 2>/dev/null; then
        rm -f "$MARLIN_WINEPREFIX/dosdevices/$1:"
        ln -s "$mountpoint" "$MARLIN_WINEPREFIX/dosdevices/$1:"
        export "$3=$(echo "$1" | tr a-z A-Z):"
        mountpoints="$mountpoints $1:$mountpoint"
    else
        echo "run_install_tests.sh: cannot mount a tmpfs; the tests on drive $1: are skipped" >&2
        rmdir "$mountpoint"
    fi
}
# 2 MB, for the disk-full test; a handful of inodes, for a folder that takes no new file.
mount_drive m size=2m MARLIN_FULL_DRIVE
mount_drive n size=1m,nr_inodes=16 MARLIN_NO_INODES_DRIVE

"$root/scripts/wine-run.sh" "$@"
status=$?

WINEPREFIX="$MARLIN_WINEPREFIX" wineserver -k >/dev/null 2>&1
for entry in $mountpoints; do
    rm -f "$MARLIN_WINEPREFIX/dosdevices/${entry%%:*}:"
    umount "${entry#*:}" 2>/dev/null || umount -l "${entry#*:}"
    rmdir "${entry#*:}"
done
exit $status
