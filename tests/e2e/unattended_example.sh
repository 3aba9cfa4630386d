#!/bin/sh
# A deployment tool installs the example product with nobody at the
# computer: setup.exe /S with a /LOG file and /D= naming a folder with blanks
# and a comma, then uninstall.exe /S. No window shows up, both end with exit
# code 0 once their work is done, the record says what was done, and the
# prefix is as it was before.
# Needs MARLIN_EXAMPLE_INSTALLER.
. "$(dirname "$0")/uninstall_common.sh"
. "$(dirname "$0")/unattended_common.sh"

app_host="$products_host/Hello Marlin, Silent/App Folder"
app='C:\marlin-e2e\Hello Marlin, Silent\App Folder'
ini_host="$drive_c/windows/hello.ini"
programs_host="$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Hello Marlin"
desktop_host="$drive_c/users/$(id -un)/Desktop/Hello Marlin.lnk"

example_snapshot() {
    snapshot "$1" 'HKLM\Software\Marlinsetup Examples' 'HKCR\.hello' 'HKCR\HelloMarlin.Document' \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\HelloMarlin'
    [ -e "$ini_host" ] && echo "windows/hello.ini exists" >>"$1"
}

rm -rf "$programs_host" "$ini_host" "$desktop_host"
reg delete 'HKLM\Software\Marlinsetup Examples' /f
example_snapshot "$work/before.txt"
installer="$work/hello-setup.exe"
cp "$MARLIN_EXAMPLE_INSTALLER" "$installer"

# /D= is the rest of the line, blanks and comma included, no quotes.
install_log="$work/install log.txt"
silent 60 "$(windows_path "$installer")" \
    "hello-setup.exe /S /LOG=\"$(windows_path "$install_log")\" /D=$app"
expect_exit_code 0
record "$install_log"
expect_record "Installing Hello Marlin 1.2 into $app" \
    "Installed folder: C:\\marlin-e2e\\Hello Marlin, Silent" \
    "Installed folder: $app" \
    "Installed file: $app\\hello.exe" \
    "Installed shortcut: C:\\users\\$(id -un)\\Desktop\\Hello Marlin.lnk" \
    "Installed registry value: 2, Software\\Marlinsetup Examples\\Hello Marlin, InstallPath" \
    "Installed registry key: 2, Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HelloMarlin, 1" \
    "Exit code: 0"
# Nothing was asked, and the finish page's launch option did not start the program.
grep -q '^Question: ' "$work/record.txt" && fail "the installation asked something"
grep -q '^Running: ' "$work/record.txt" && fail "the installation started a program"

expect_there "$app_host/hello.exe" "$app_host/readme.txt" "$app_host/licence.txt" \
    "$app_host/uninstall.exe" "$app_host/uninstall.log" "$ini_host" \
    "$programs_host/Hello Marlin.lnk" "$programs_host/Read me.lnk" "$desktop_host"
cmp -s "$MARLIN_EXAMPLE_SEARCH/hello.exe" "$app_host/hello.exe" || fail "hello.exe differs"
reg_value 'HKLM\Software\Marlinsetup Examples\Hello Marlin' InstallPath | grep -qF "REG_SZ    $app" ||
    fail "InstallPath does not name the /D= folder"
tr -d '\r' <"$ini_host" | grep -qxF "Folder=$app" || fail "the INI entry does not name the /D= folder"
reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\HelloMarlin' UninstallString |
    grep -qF "\"$app\\uninstall.exe\"" || fail "no UninstallString"

# The removal, as a deployment tool starts it: the started process ends
# only after every change but the deletion of uninstall.exe itself.
remove_log="$work/remove log.txt"
silent 60 "$app\\uninstall.exe" "\"$app\\uninstall.exe\" /S /LOG=\"$(windows_path "$remove_log")\""
expect_exit_code 0
expect_gone "$programs_host" "$desktop_host" "$ini_host" "$app_host/hello.exe" "$app_host/uninstall.log"
reg_value 'HKCR\.hello' '' && fail "the association was still there when the removal ended"
record "$remove_log"
expect_record "Removing Hello Marlin 1.2" \
    "Undoing file: $app\\hello.exe" \
    "Undoing registry key: 0, .hello, 1" \
    "Removed once the uninstaller has ended: $app\\uninstall.exe" \
    "Removed once the uninstaller has ended: $app" \
    "Removed once the uninstaller has ended: C:\\marlin-e2e\\Hello Marlin, Silent"
[ "$(grep -c '^Exit code: 0$' "$work/record.txt")" -eq 2 ] || fail "both stages should record exit code 0"
grep -q '^Question: ' "$work/record.txt" && fail "the removal asked something"

# uninstall.exe and its folders follow as soon as the first stage has ended.
ticks=0
while [ -e "$products_host/Hello Marlin, Silent" ]; do
    [ $ticks -ge 200 ] && fail "the product's folder was still there 20 s after the removal"
    sleep 0.1
    ticks=$((ticks + 1))
done
expect_temp_clean 20
example_snapshot "$work/after.txt"
expect_same "$work/before.txt" "$work/after.txt"
echo "PASS: the example product installed and removed unattended, exit codes 0, nothing left"
