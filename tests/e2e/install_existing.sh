#!/bin/sh
# Installing over what was there before. The installation folder already
# holds the user's files, in a subfolder too, and is hidden; the
# association's extension and class keys already exist with values and
# subkeys of their own, and the key of the product's registry values holds
# a value of the user's under a name the product writes. The product is
# installed through the wizard and removed with uninstall.exe. A file the
# user put into a folder the installation made brings the leftover page,
# where "Select all" and "Delete" remove that folder; the user's folder is
# no root there. Every file of the user's stays, the folder keeps its
# attribute, and the keys export byte for byte as before.
. "$(dirname "$0")/install_common.sh"

# export_keys FILE: reg export of the association keys and the registry
# values' key, one after the other.
export_keys() {
    : >"$1"
    for key in 'HKCR\.marline2e' 'HKCR\MarlinE2E.Document' 'HKCU\Software\MarlinE2E'; do
        rm -f "$work/export.reg"
        "$wine_run" reg export "$key" "Z:$(printf '%s' "$work/export.reg" | tr / '\\')" /y >/dev/null 2>&1
        [ -s "$work/export.reg" ] || fail "reg export of $key gave nothing"
        cat "$work/export.reg" >>"$1"
    done
}

make_installer 1
reg delete 'HKCU\Software\MarlinE2E' /f
make_foreign
mkdir -p "$app_host/thesis"
printf 'my notes' >"$app_host/notes.txt"
printf 'chapter one' >"$app_host/thesis/chapter1.txt"
"$wine_run" cmd /c attrib +h "$app" >/dev/null 2>&1
hidden_before=$(attributes "$app")
case $hidden_before in *H*) ;; *) fail "the folder could not be hidden: $hidden_before" ;; esac
reg add 'HKCR\.marline2e' /ve /d txtfile /f
reg add 'HKCR\.marline2e' /v 'Content Type' /d text/plain /f
reg add 'HKCR\.marline2e\ShellNew' /v NullFile /d '' /f
reg add 'HKCR\.marline2e\OpenWithProgids' /v Notepad.txt /d '' /f
reg add 'HKCR\MarlinE2E.Document' /ve /d "Someone else's document" /f
reg add 'HKCR\MarlinE2E.Document' /v FriendlyTypeName /d theirs /f
reg add 'HKCR\MarlinE2E.Document\shell\print\command' /ve /d 'print.exe "%1"' /f
reg add 'HKCU\Software\MarlinE2E\Install' /v 'Install Dir' /t REG_EXPAND_SZ /d 'C:\Their Files' /f
export_keys "$work/keys-before.reg"
install_snapshot "$work/before.txt"

install_until "$work/wizard.txt" until id=1012 value='Finish' timeout=60000 press id=1012 gone ||
    fail "the wizard did not get through its pages"
wait_program 30
expect_exit_code 0
reg_value 'HKCR\.marline2e' '' | grep -q 'MarlinE2E.Document' || fail "no association for .marline2e"
expect_there "$app_host/program.txt" "$app_host/notes.txt"
printf 'the user put this here' >"$app_host/Data, Files/foreign.txt"

start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$uninstall_caption" press id=6 gone ||
    fail "the removal question was not answered"
wait_program 20
drive "$work/removal.txt" wait class='#32770' caption='Shared File Detected' timeout=30000 press id=1 gone \
    wait class='#32770' caption="$uninstall_caption" has=1026 sleep ms=1500 controls \
    press id=1010 press id=1011 \
    wait class='#32770' caption='Confirm Operation' press id=6 gone \
    wait class='#32770' caption="$uninstall_caption" has=1026 press id=1012 gone ||
    fail "the leftover page was not worked through"
expect_line "$work/removal.txt" 'control id=1001 class="Static" text="Uninstall Completed" visible=1 enabled=1'
expect_temp_clean 20

expect_there "$app_host/notes.txt" "$app_host/thesis/chapter1.txt"
expect_gone "$app_host/Data, Files" "$app_host/program.txt" "$app_host/uninstall.exe"
[ "$(attributes "$app")" = "$hidden_before" ] || fail "the folder's attributes changed: $(attributes "$app")"
export_keys "$work/keys-after.reg"
cmp -s "$work/keys-before.reg" "$work/keys-after.reg" || {
    diff -a "$work/keys-before.reg" "$work/keys-after.reg" | tr -d '\000' >&2
    fail "the keys that existed changed"
}
install_snapshot "$work/after.txt"
expect_same "$work/before.txt" "$work/after.txt"
reg delete 'HKCR\.marline2e' /f
reg delete 'HKCR\MarlinE2E.Document' /f
reg delete 'HKCU\Software\MarlinE2E\Install' /f
"$wine_run" cmd /c attrib -h "$app" >/dev/null 2>&1
echo "PASS: the user's files, folder, keys and values are as they were; only what the installation made is gone"
