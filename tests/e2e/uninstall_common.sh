# Helpers of the uninstaller's end-to-end scenarios: a product "installed"
# into the Wine prefix by hand (its files, registry values, uninstall.exe and
# an uninstall.log naming them), snapshots of the prefix, and the temporary
# folder where the uninstaller's copy runs. Sourced after the UI scenarios'
# common.sh; needs MARLIN_STUB and MARLIN_WINEPREFIX (set by xvfb-run.sh).
. "$MARLIN_SOURCE_DIR/tests/ui/scenarios/common.sh"

drive_c="$MARLIN_WINEPREFIX/drive_c"
temp_host="$drive_c/users/$(id -un)/Temp"
products_host="$drive_c/marlin-e2e"
products='C:\marlin-e2e'
# Each scenario starts without the products of earlier runs.
rm -rf "$products_host"
mkdir -p "$products_host"

reg() { "$wine_run" reg "$@" >/dev/null 2>&1; }

# product NAME: a product's folder (host and Windows paths), logged, with
# uninstall.exe; further entry lines are added with log_line.
product() {
    name=$1
    app_host="$products_host/$name"
    app="$products\\$name"
    rm -rf "$app_host"
    mkdir -p "$app_host"
    cp "$MARLIN_STUB" "$app_host/uninstall.exe"
    log_host="$app_host/uninstall.log"
    printf '=== Marlinsetup log file ===\nMarlin E2E %s 1.0\nMarlinE2E%s\n%s\n' "$name" "$name" \
        '0,0xC88C00,0x0,0x1000000,0x0,MS Sans Serif,0x0,MS Sans Serif,0x0' >"$log_host"
    # The folder first: the uninstaller works from the last line back.
    log_line "a,$app"
    caption="MarlinE2E$name Uninstall"
}

# seal: what the installer does last for the log: the removal of the
# product's uninstall registration as its last line, and its digest
# beside that registration, which the uninstaller checks before it acts.
seal() {
    registration="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MarlinE2E$name"
    grep -qxF "e,2,$registration,1" "$log_host" || log_line "e,2,$registration,1"
    reg add "HKLM\\$registration" /v LogDigest /t REG_BINARY /d "$(sha256sum "$log_host" | cut -c1-64)" /f
}

# field TEXT: TEXT as one log field, the way the log writer stores it: every
# comma becomes the unit separator 0x1F (and '/' a backslash here).
field() { printf '%s' "$1" | tr '/,' '\\\037'; }

# log_line TEXT: appends an entry line (kind letter, comma, fields).
log_line() { printf '%s\n' "$1" >>"$log_host"; }

# app_file RELATIVE [TEXT]: a file of the product, logged with "b".
app_file() {
    mkdir -p "$(dirname "$app_host/$1")"
    printf '%s' "${2:-data}" >"$app_host/$1"
    log_line "b,$(field "$app\\$1")"
}

# app_folder RELATIVE: a folder of the product, logged with "a".
app_folder() {
    mkdir -p "$app_host/$1"
    log_line "a,$(field "$app\\$1")"
}

# snapshot FILE [KEY...]: the files and folders of the prefix's C: drive
# outside the Windows folder, then the registry keys the scenarios use and
# the further KEYs.
snapshot() {
    snap=$1
    shift
    (cd "$drive_c" && find . -path ./windows -prune -o -print | LC_ALL=C sort) >"$snap"
    for key in 'HKCU\Software\MarlinE2E' \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MarlinE2E' "$@"; do
        echo "[$key]" >>"$snap"
        "$wine_run" reg query "$key" /s 2>/dev/null | tr -d '\r' | grep -v '^$' >>"$snap"
    done
}

# reg_value KEY NAME: the registry value's line from reg query (NAME empty:
# the default value).
reg_value() {
    if [ -n "$2" ]; then
        "$wine_run" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -F "$2"
    else
        "$wine_run" reg query "$1" /ve 2>/dev/null | tr -d '\r' | grep -F 'REG_'
    fi
}

# expect_same BEFORE AFTER: the two snapshots are equal.
expect_same() {
    diff -u "$1" "$2" >"$work/snapshot.diff" || { cat "$work/snapshot.diff" >&2; fail "the prefix changed"; }
}

# The uninstaller's copies ("MRL*.tmp") and batches (delself*.bat) in the
# temporary folder.
temp_items() { ls "$temp_host" 2>/dev/null | grep -iE '^(mrl.*\.tmp|delself[0-9]*\.bat)$'; }
temp_items >"$work/temp-before.txt"

# expect_temp_clean SECONDS: within SECONDS, the copies and batches of this
# scenario are gone from the temporary folder (the copy has ended and its
# batch has deleted it and itself).
expect_temp_clean() {
    ticks=0
    while temp_items | grep -vxF -f "$work/temp-before.txt" >"$work/temp-new.txt"; do
        [ $ticks -ge $(($1 * 10)) ] && fail "left in the temporary folder: $(tr '\n' ' ' <"$work/temp-new.txt")"
        sleep 0.1
        ticks=$((ticks + 1))
    done
}

# prefix_cpu_ticks: the processor time (in clock ticks) used so far by every
# process of this Wine prefix, the Wine server included, with that of the
# children they have waited for.
prefix_cpu_ticks() {
    for status in /proc/[0-9]*/stat; do
        folder=${status%/stat}
        tr '\0' '\n' <"$folder/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$MARLIN_WINEPREFIX" || continue
        # The fields after the command name, which may hold blanks: utime,
        # stime, cutime and cstime are the 12th to 15th of them.
        sed 's/^.*) //' "$status" 2>/dev/null | awk '{print $12 + $13 + $14 + $15}'
    done | awk '{total += $1} END {print total + 0}'
}

# prefix_cpu_percent SECONDS: the share of one processor that the prefix's
# processes use over the next SECONDS.
prefix_cpu_percent() {
    first=$(prefix_cpu_ticks)
    sleep "$1"
    last=$(prefix_cpu_ticks)
    echo $(((last - first) * 100 / ($1 * $(getconf CLK_TCK))))
}

# expect_gone PATH... and expect_there PATH...: host paths.
expect_gone() { for p in "$@"; do [ ! -e "$p" ] || fail "still there: $p"; done; }
expect_there() { for p in "$@"; do [ -e "$p" ] || fail "gone: $p"; done; }
