#!/bin/sh
# Every exit code of an unattended run, provoked with the test product of the
# installation scenarios (setup.exe /S and uninstall.exe /S), with the
# questions the record shows answered by their safe defaults (and, first,
# the wizard, which a line without /S still shows, ending with 0):
#   1639 an unknown switch, 1622 a /LOG file that cannot be written,
#   1620 a damaged package and damaged code,
#   1602 a temporary folder without the right to add files (its question's
#        safe answer stops the run before anything is changed),
#   1603 an error while installing (stop, roll back) and a removal without
#        its log,
#   0 an installation, and a removal that keeps what the second log does not name,
#   3010 a file in use when removing (deleted at the restart; the shared file
#        is kept) and when installing (kept until the restart replaces it).
. "$(dirname "$0")/install_common.sh"
. "$(dirname "$0")/unattended_common.sh"

prepare 1
setup_win=$(windows_path "$installer")
log_host="$work/record log.txt"
log_win=$(windows_path "$log_host")
uninstaller="$app\\uninstall.exe"

# restart_prefix: a restart of the Wine prefix, which carries out what waits for it.
restart_prefix() {
    "$wine_run" wineboot -r >/dev/null 2>&1
    WINEPREFIX="$MARLIN_WINEPREFIX" wineserver -w
}

# unchanged STEP: the prefix is as it was before the installation.
unchanged() {
    install_snapshot "$work/after-$1.txt"
    expect_same "$work/before.txt" "$work/after-$1.txt"
}

# Without /S the wizard runs as ever, whatever else the line holds, and ends
# with 0; /LOG records the user's answers too.
start_program "$run_line" "$setup_win" "setup.exe /LOG=\"$log_win\" /QUIET"
drive "$work/wizard.txt" wait class='#32770' caption="$caption" press id=1012 \
    wait class='#32770' caption="$caption" has=65535 press id=6 gone ||
    fail "the wizard did not come up, or its quit question was not answered"
wait_program 30
[ "$(tr -d '\r' <"$work/program.out")" = "exit code 0" ] || fail "the wizard did not end with 0"
record "$log_host"
expect_answer "Setup is not complete. If you quit now, the application will not be installed.  Are you sure you want to quit the setup?" Yes
grep -q '^Exit code' "$work/record.txt" && fail "a wizard run recorded an exit code"
unchanged wizard

# A switch it does not know: nothing is done.
silent 30 "$setup_win" "setup.exe /S /LOG=\"$log_win\" /QUIET"
expect_exit_code 1639
record "$log_host"
expect_record 'Unknown switch: setup.exe /S /LOG="'"$log_win"'" /QUIET' "Exit code: 1639"
silent 30 "$setup_win" "setup.exe /S /LOG=\"$log_win\" C:\\stray\\text"
expect_exit_code 1639
unchanged bad-switch

# A /LOG file that cannot be written.
silent 30 "$setup_win" "setup.exe /S /LOG=C:\\no\\such\\folder\\setup.txt"
expect_exit_code 1622
unchanged log-failed

# Damaged installers: a byte of the package, and a byte of the stub's packed code.
damaged="$work/damaged-setup.exe"
cp "$installer" "$damaged"
package=$(le16 "$installer" 18)
flip_byte "$damaged" $((package + 12))
silent 30 "$(windows_path "$damaged")" "setup.exe /S /LOG=\"$log_win\""
expect_exit_code 1620
record "$log_host"
expect_record "Message: The installer file is damaged!" "Exit code: 1620"
cp "$installer" "$damaged"
# The middle of the deflated code: the boot part's record names its stream
# (address and size after the signature, the count and the first region's
# target and size), which lies in .rsrc.
record=$(grep -boa MARLPACK "$installer" | head -n 1 | cut -d: -f1)
[ -n "$record" ] || fail "the installer's stub has no packed-layout record"
stream=$(le32 "$installer" $((record + 20)))
length=$(le32 "$installer" $((record + 24)))
base=$(i686-w64-mingw32-objdump -p "$installer" | awk '$1 == "ImageBase" { print $2 }')
set -- $(i686-w64-mingw32-objdump -h "$installer" | awk '$2 == ".rsrc" { print $4, $6 }')
[ $# -eq 2 ] || fail "the installer's stub has no .rsrc section"
flip_byte "$damaged" $((0x$2 + 0x$base + stream - 0x$1 + length / 2))
silent 30 "$(windows_path "$damaged")" "setup.exe /S /LOG=\"$log_win\""
expect_exit_code 1620
record "$log_host"
expect_record "The installer file is damaged!"
unchanged damaged

# A temporary folder where nothing may be added: the question's safe answer
# stops the run before it changes anything.
denied_host="$drive_c/marlin-e2e-denied-temp"
rm -rf "$denied_host"
silent 30 "$setup_win" "setup.exe /S /LOG=\"$log_win\"" --temp 'C:\marlin-e2e-denied-temp'
expect_exit_code 1602
record "$log_host"
expect_answer "Insufficient access rights to create files in the temporary directory 'C:\\marlin-e2e-denied-temp'. Continue?" No
expect_record "Exit code: 1602"
rm -rf "$denied_host"
unchanged cancelled

# An error while installing: a folder stands where a file goes. The error's
# safe answer stops the installation and rolls it back.
mkdir -p "$app_host/big.bin"
install_snapshot "$work/before-blocked.txt"
silent 60 "$setup_win" "setup.exe /S /LOG=\"$log_win\""
expect_exit_code 1603
record "$log_host"
grep -A1 -F "Question: Error opening existing file '$app\\big.bin' " "$work/record.txt" | tail -n 1 |
    grep -qxF 'Answer: No' || fail "the error was not answered No"
expect_record "Installed file: $app\\program.txt" "Undoing file: $app\\program.txt" \
    "The installation was stopped and rolled back." "Exit code: 1603"
install_snapshot "$work/after-blocked.txt"
expect_same "$work/before-blocked.txt" "$work/after-blocked.txt"
rm -rf "$products_host/Parent/Install, Cycle"
unchanged failed

# A complete installation: exit code 0 and nothing asked.
install_silently() {
    silent 60 "$setup_win" "setup.exe /S /LOG=\"$log_win\""
    expect_exit_code 0
    record "$log_host"
    grep -q '^Question: ' "$work/record.txt" && fail "the installation asked something"
    cmp -s "$work/payload/big.bin" "$app_host/big.bin" || fail "big.bin differs"
    expect_there "$shared_host" "$ini_host"
}
install_silently

# hold_file WINDOWS-PATH HOST-PATH: another program holds the file open.
start_hold() {
    "$wine_run" "$MARLIN_E2E_TOOLS/hold_file.exe" "$1" >/dev/null 2>&1 &
    hold_pid=$!
    ticks=0
    until [ -e "$2.held" ]; do
        [ $ticks -ge 300 ] && fail "hold_file did not hold $2"
        sleep 0.1
        ticks=$((ticks + 1))
    done
}
stop_hold() {
    touch "$1.release"
    wait "$hold_pid"
}

# Removals that fail or are refused change nothing: without the log (1603),
# with a stray text (1639), with a temporary folder that refuses files (1602).
mv "$app_host/uninstall.log" "$app_host/uninstall.log.away"
silent 60 "$uninstaller" "\"$uninstaller\" /S /LOG=\"$log_win\""
expect_exit_code 1603
record "$log_host"
expect_record "No uninstall log to read: $app\\uninstall.log" "Exit code: 1603"
mv "$app_host/uninstall.log.away" "$app_host/uninstall.log"
silent 60 "$uninstaller" "\"$uninstaller\" /S C:\\stray.txt"
expect_exit_code 1639
silent 60 "$uninstaller" "\"$uninstaller\" /S /LOG=\"$log_win\"" --temp 'C:\marlin-e2e-denied-temp'
expect_exit_code 1602
record "$log_host"
expect_record "Exit code: 1602"
rm -rf "$denied_host"
expect_there "$app_host/program.txt" "$app_host/uninstall.exe" "$shared_host"

# The removal with a file in use: it is deleted at the restart (exit code
# 3010), and the shared file that no other product uses any more is kept, as
# its question's safe answer says.
start_hold "$app\\big.bin" "$app_host/big.bin"
silent 90 "$uninstaller" "\"$uninstaller\" /S /LOG=\"$log_win\""
expect_exit_code 3010
stop_hold "$app_host/big.bin"
record "$log_host"
expect_answer "The system indicates that the following shared file is no longer used by any programs. If any programs are still using this file and it is removed, those programs may not function. Are you sure you want to remove the shared file?   File name: shared.dll Located in: ${shared_dll%\\*}  Leaving this file will not harm your system. If you are not sure what to do, it is suggested that you choose not to remove this shared component." No
expect_record "Deleted at the next restart: $app\\big.bin" "Kept, as it holds other files: $app" \
    "Exit code: 3010"
expect_gone "$app_host/program.txt"
expect_there "$shared_host"
restart_prefix
expect_gone "$app_host/big.bin"
# What the safe answers kept: the folder that held the file in use, and the shared file.
rm -rf "$app_host" "$(dirname "$shared_host")"
expect_temp_clean 20
unchanged removed

# An installation over a file in use: the existing file is kept until the
# restart replaces it (exit code 3010).
install_silently
printf 'older' >"$app_host/program.txt"
start_hold "$app\\program.txt" "$app_host/program.txt"
silent 60 "$setup_win" "setup.exe /S /LOG=\"$log_win\""
expect_exit_code 3010
stop_hold "$app_host/program.txt"
record "$log_host"
expect_answer "The installer needs to update the file '$app\\program.txt',   but it is currently in use by another application. Would you like to try replacing it again   before requiring a reboot to replace the file?" No
expect_record "Exit code: 3010"
# What the first installation made is carried into the new log without a
# word: the record names only what this run changed.
! grep -qxF "Installed folder: $app" "$work/record.txt" ||
    fail "the record names the first installation's folder as installed again"
[ "$(cat "$app_host/program.txt")" = older ] || fail "the file in use was not kept until the restart"
restart_prefix
cmp -s "$work/payload/program.txt" "$app_host/program.txt" || fail "the restart did not replace program.txt"
# The second log knows only what the second installation created: the file
# replaced at the restart (a file in use gets no log entry) and the INI file
# that existed already stay, so does the folder; the shared file still
# counts the first installation.
silent 60 "$uninstaller" "\"$uninstaller\" /S /LOG=\"$log_win\""
expect_exit_code 0
record "$log_host"
expect_record "Kept, as it holds other files: $app"
rm -rf "$app_host" "$(dirname "$shared_host")" "$ini_host"
reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /v "$shared_dll" /f
expect_temp_clean 20
unchanged reinstalled
echo "PASS: every exit code of setup.exe /S and uninstall.exe /S, the questions answered safely"
