#!/bin/sh
# A user installs a product with the wizard and removes it again: marlinpack
# builds the installer, the driver clicks Next through the pages and Finish;
# files, attributes, shortcuts, registry values, the INI file, the association
# and the uninstall registration are in place. uninstall.exe then removes all
# of it, and the prefix is as it was before, the foreign file and registry
# value beside the product included.
. "$(dirname "$0")/install_common.sh"

prepare 3
install_until "$work/wizard.txt" until id=1012 value='Finish' timeout=60000 press id=1012 gone ||
    fail "the wizard did not get through its pages"
wait_program 30
expect_exit_code 0

# The files, with their contents and attributes.
cmp -s "$work/payload/program.txt" "$app_host/program.txt" || fail "program.txt differs"
cmp -s "$work/payload/big.bin" "$app_host/big.bin" || fail "big.bin differs"
cmp -s "$work/payload/Data, Files/inner, file.txt" "$app_host/Data, Files/inner, file.txt" ||
    fail "inner, file.txt differs"
cmp -s "$work/payload/Data, Files/Deeper/deep.txt" "$app_host/Data, Files/Deeper/deep.txt" ||
    fail "deep.txt differs"
cmp -s "$work/payload/notes.txt" "$app_host/read,me.txt" || fail "read,me.txt differs"
case $(attributes "$app\\read,me.txt") in
*R*H* | *H*R*) ;;
*) fail "read,me.txt is not read-only and hidden: $(attributes "$app\\read,me.txt")" ;;
esac
cmp -s "$work/payload/shared.dll" "$shared_host" || fail "shared.dll differs"
expect_there "$app_host/uninstall.exe" "$app_host/uninstall.log"

# Shortcuts, registry, INI file, association, removal registration.
expect_there "$user_host/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Marlin E2E Install/Program.lnk" \
    "$user_host/Desktop/Marlin E2E Program.lnk"
reg_value 'HKCU\Software\MarlinE2E\Install' 'Install Dir' | grep -qF "REG_SZ    $app" ||
    fail "no Install Dir value"
reg_value 'HKCU\Software\MarlinE2E\Install\Numbers' 'Count' | grep -q 'REG_DWORD *0x2a$' || fail "no Count value"
reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' "$shared_dll" | grep -q 'REG_DWORD *0x1$' ||
    fail "shared.dll does not count 1"
tr -d '\r' <"$ini_host" >"$work/ini.txt"
expect_line "$work/ini.txt" '[Marlin E2E]'
expect_line "$work/ini.txt" "Folder=$app"
reg_value 'HKCR\.marline2e' '' | grep -q 'MarlinE2E.Document' ||
    fail "no association for .marline2e"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MarlinE2EInstall'
reg_value "$uninstall_key" DisplayName | grep -qF 'Marlin E2E Install 1.0' || fail "no DisplayName"
reg_value "$uninstall_key" UninstallString | grep -qiF "$app\\uninstall.exe" || fail "no UninstallString"

# Removal, as a user starts it.
start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$uninstall_caption" press id=6 gone ||
    fail "the removal question was not answered"
wait_program 20
# The copy's dialog asks about the shared file, then closes and reports.
drive "$work/removal.txt" wait class='#32770' caption='Shared File Detected' timeout=30000 press id=1 gone \
    wait class='#32770' caption="$uninstall_caption" gone timeout=30000 \
    wait class='#32770' caption="$uninstall_caption" text press id=1 gone ||
    fail "the removal did not get through"
expect_line "$work/removal.txt" 'text id=65535 value="Marlin E2E Install 1.0 has been successfully removed from your computer."'
expect_temp_clean 20

install_snapshot "$work/after.txt"
expect_same "$work/before.txt" "$work/after.txt"
expect_gone "$app_host" "$ini_host" "$shared_host"
echo "PASS: installed through the wizard, everything in place, and removed without a trace"
