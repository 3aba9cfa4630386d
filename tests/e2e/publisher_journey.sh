#!/bin/sh
# The publisher's journey in both dialog sets and signed: the example
# product's installer (examples/hello, built by marlinpack) is clicked through
# every page, the program it installed is started from the finish page, then
# uninstall.exe removes the product and the prefix is as it was before. The
# third journey signs the installer with osslsigncode and a certificate made
# here for the purpose; the signature verifies and the installer still
# checks itself, installs and leaves an uninstall.exe without a signature.
# Needs MARLIN_EXAMPLE_INSTALLER and MARLIN_EXAMPLE_SEARCH (where hello.exe is).
. "$(dirname "$0")/uninstall_common.sh"

app_host="$drive_c/Program Files/Hello Marlin"
app='C:\Program Files\Hello Marlin'
caption='Hello Marlin 1.2 Setup'
ini_host="$drive_c/windows/hello.ini"
programs_host="$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Hello Marlin"

journey_snapshot() {
    snapshot "$1" 'HKLM\Software\Marlinsetup Examples' 'HKCR\.hello' 'HKCR\HelloMarlin.Document' \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\HelloMarlin'
    [ -e "$ini_host" ] && echo "windows/hello.ini exists" >>"$1"
}

# journey NAME INSTALLER: one installation and removal.
journey() {
    name=$1
    rm -rf "$app_host" "$programs_host" "$ini_host"
    journey_snapshot "$work/$name-before.txt"

    start_program "$2"
    # Language, welcome, licence ("&Yes"), readme, destination, Start Menu,
    # ready ("&Install"), installing, finish ("Finish" starts hello.exe).
    drive "$work/$name-wizard.txt" wait class='#32770' caption="$caption" \
        press id=1011 sleep ms=300 press id=1011 until id=1011 value='&Yes' press id=1011 \
        sleep ms=300 press id=1011 sleep ms=300 press id=1011 sleep ms=300 press id=1011 \
        until id=1011 value='&Install' press id=1011 until id=1012 value='Finish' timeout=60000 \
        press id=1012 gone \
        wait class='#32770' caption='Hello Marlin' text press id=1 gone ||
        fail "$name: the wizard or the installed program did not get through"
    expect_line "$work/$name-wizard.txt" 'text id=1012 value="Finish"'
    grep -q '^text id=65535 value="Hello' "$work/$name-wizard.txt" || fail "$name: hello.exe said nothing"
    wait_program 30
    expect_exit_code 0

    expect_there "$app_host/hello.exe" "$app_host/readme.txt" "$app_host/licence.txt" \
        "$app_host/uninstall.exe" "$app_host/uninstall.log" "$ini_host" \
        "$programs_host/Hello Marlin.lnk" "$programs_host/Read me.lnk" \
        "$drive_c/users/$(id -un)/Desktop/Hello Marlin.lnk"
    # uninstall.exe is the stub alone, a plain program that can be signed in
    # turn: no certificate-table entry, no checksum, and the manifest's level.
    pe=$(le32 "$app_host/uninstall.exe" 60)
    [ "$(le32 "$app_host/uninstall.exe" $((pe + 88)))" = 0 ] || fail "$name: uninstall.exe has a checksum"
    [ "$(le32 "$app_host/uninstall.exe" $((pe + 152)))$(le32 "$app_host/uninstall.exe" $((pe + 156)))" = 00 ] ||
        fail "$name: uninstall.exe names a certificate table"
    [ "$(stat -c %s "$app_host/uninstall.exe")" = "$(le16 "$2" 18)" ] || fail "$name: uninstall.exe is not the stub's size"
    grep -q 'level="requireAdministrator"' "$app_host/uninstall.exe" || fail "$name: uninstall.exe lost its execution level"
    reg_value 'HKLM\Software\Marlinsetup Examples\Hello Marlin' InstallPath | grep -qF "$app" ||
        fail "$name: no InstallPath value"
    reg_value 'HKCR\.hello' '' | grep -q 'HelloMarlin.Document' || fail "$name: no association"

    start_program "$app\\uninstall.exe"
    drive "$work/$name-question.txt" wait class='#32770' caption='HelloMarlin Uninstall' press id=6 gone ||
        fail "$name: the removal question was not answered"
    wait_program 20
    drive "$work/$name-removal.txt" wait class='#32770' caption='HelloMarlin Uninstall' gone timeout=30000 \
        wait class='#32770' caption='HelloMarlin Uninstall' text press id=1 gone ||
        fail "$name: the removal did not get through"
    expect_line "$work/$name-removal.txt" 'text id=65535 value="Hello Marlin 1.2 has been successfully removed from your computer."'
    expect_temp_clean 20
    journey_snapshot "$work/$name-after.txt"
    expect_same "$work/$name-before.txt" "$work/$name-after.txt"
}

journey large "$MARLIN_EXAMPLE_INSTALLER"

# The same product with the compact dialogs.
sed 's/^register_uninstall = true$/register_uninstall = true\ncompact_dialogs = true/' \
    "$MARLIN_SOURCE_DIR/examples/hello/hello.toml" >"$work/hello-compact.toml"
grep -q '^compact_dialogs = true$' "$work/hello-compact.toml" || fail "no compact_dialogs line"
"$MARLIN_MARLINPACK" "$work/hello-compact.toml" --stub "$MARLIN_STUB" --search "$MARLIN_SOURCE_DIR/examples/hello" \
    --search "$MARLIN_EXAMPLE_SEARCH" -o "$work/hello-compact-setup.exe" >"$work/marlinpack.txt" 2>&1 ||
    { cat "$work/marlinpack.txt" >&2; fail "marlinpack could not build the compact installer"; }
journey compact "$work/hello-compact-setup.exe"

# Signed as a publisher signs it, with a throw-away certificate.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=Marlinsetup Test Publisher" -addext "extendedKeyUsage=codeSigning" >"$work/openssl.txt" 2>&1 ||
    { cat "$work/openssl.txt" >&2; fail "openssl could not make a certificate"; }
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Hello Marlin" -h sha256 \
    -in "$MARLIN_EXAMPLE_INSTALLER" -out "$work/hello-signed-setup.exe" >"$work/sign.txt" 2>&1 ||
    { cat "$work/sign.txt" >&2; fail "osslsigncode could not sign the installer"; }
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/hello-signed-setup.exe" >"$work/verify.txt" 2>&1 ||
    { cat "$work/verify.txt" >&2; fail "the signature does not verify"; }
"$MARLIN_MARLINPACK" dump "$work/hello-signed-setup.exe" >"$work/dump.txt" 2>&1 ||
    { cat "$work/dump.txt" >&2; fail "marlinpack dump finds the signed installer damaged"; }
grep -q '^certificate table: at [0-9]*, [0-9]* bytes, 1 entry' "$work/dump.txt" || fail "dump shows no certificate table"
journey signed "$work/hello-signed-setup.exe"
echo "PASS: the example product, also signed, installed through every page of both dialog sets, started, and removed"
