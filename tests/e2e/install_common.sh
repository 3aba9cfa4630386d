# Helpers of the installation scenarios: the payload, the installer that
# marlinpack builds from projects/install.toml, and a snapshot of everything
# the product touches. Sourced by the scenario; needs MARLIN_MARLINPACK and
# what uninstall_common.sh needs.
. "$(dirname "$0")/uninstall_common.sh"

app_host="$products_host/Parent/Install, Cycle"
app='C:\marlin-e2e\Parent\Install, Cycle'
caption='Marlin E2E Install 1.0 Setup'
uninstall_caption='MarlinE2EInstall Uninstall'
user_host="$drive_c/users/$(id -un)"
ini_host="$drive_c/windows/marlin-e2e.ini"
shared_host="$drive_c/Program Files/Common Files/Marlin E2E Shared/shared.dll"
shared_dll='C:\Program Files\Common Files\Marlin E2E Shared\shared.dll'

# make_installer BIG_MB: the payload (with a random file of BIG_MB MiB) and
# $installer built from it.
make_installer() {
    payload="$work/payload"
    mkdir -p "$payload/Data, Files/Deeper"
    printf 'program' >"$payload/program.txt"
    printf 'notes' >"$payload/notes.txt"
    printf 'inner' >"$payload/Data, Files/inner, file.txt"
    printf 'deeper' >"$payload/Data, Files/Deeper/deep.txt"
    printf 'shared' >"$payload/shared.dll"
    head -c $(($1 * 1048576)) /dev/urandom >"$payload/big.bin"
    installer="$work/install-setup.exe"
    "$MARLIN_MARLINPACK" "$MARLIN_SOURCE_DIR/tests/e2e/projects/install.toml" --stub "$MARLIN_STUB" \
        --search "$work" -o "$installer" >"$work/marlinpack.txt" 2>&1 ||
        { cat "$work/marlinpack.txt" >&2; fail "marlinpack could not build the installer"; }
}

# Things outside the product that it must leave alone: a file beside its
# folder and a value beside its registry key.
make_foreign() {
    # What an earlier, failed run may have left.
    rm -rf "$(dirname "$shared_host")" "$ini_host" "$user_host/Desktop/Marlin E2E Program.lnk" \
        "$user_host/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Marlin E2E Install"
    reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /v "$shared_dll" /f
    # Windows always has this key; a fresh Wine prefix gets it with the first count.
    reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /f
    reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MarlinE2EInstall' /f
    reg delete 'HKCR\.marline2e' /f
    reg delete 'HKCR\MarlinE2E.Document' /f
    mkdir -p "$products_host/Parent"
    printf 'foreign' >"$products_host/Parent/foreign.txt"
    reg add 'HKCU\Software\MarlinE2E' /v Foreign /d keep /f
}

# install_snapshot FILE: the C: drive outside the Windows folder, the INI
# file and every registry key the product writes to.
install_snapshot() {
    snapshot "$1" 'HKCR\.marline2e' 'HKCR\MarlinE2E.Document' \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MarlinE2EInstall'
    [ -e "$ini_host" ] && echo "windows/marlin-e2e.ini exists" >>"$1"
}

# prepare BIG_MB: the installer (with a big file of BIG_MB MiB), the foreign
# things, and the snapshot before, in $work/before.txt.
prepare() {
    make_installer "$1"
    reg delete 'HKCU\Software\MarlinE2E' /f
    make_foreign
    install_snapshot "$work/before.txt"
}

# install_until OUT STEP...: starts the installer and drives its wizard from
# the welcome page to Install pressed, then runs the further STEPs.
install_until() {
    out=$1
    shift
    start_program "$installer"
    drive "$out" wait class='#32770' caption="$caption" \
        press id=1011 sleep ms=300 press id=1011 sleep ms=300 press id=1011 sleep ms=300 \
        until id=1011 value='&Install' press id=1011 "$@"
}

# attributes WINDOWS-PATH: the attribute letters attrib shows for the file.
attributes() {
    "$wine_run" cmd /c attrib "$1" 2>/dev/null | tr -d '\r' | sed 's/ *[A-Za-z]:\\.*$//' | tr -d ' '
}
