#!/bin/sh
# An installer with one flipped byte says it is damaged, in a box captioned
# "Marlinsetup", and ends with exit code 0 once it is closed: a byte of its
# package (found by the checksum over the file) and a byte of the stub's own
# packed code (found by the boot code, which cannot inflate it). The same
# installer signed with osslsigncode refuses a flipped byte of its stub, of
# its package and of its certificate table's header, and bytes appended
# after the table.
# Needs MARLIN_EXAMPLE_INSTALLER.
. "$(dirname "$0")/common.sh"

# damaged NAME OFFSET [FROM]: a copy of FROM (the example installer) with the
# byte at OFFSET flipped is refused.
damaged() {
    installer="$work/$1-setup.exe"
    cp "${3:-$MARLIN_EXAMPLE_INSTALLER}" "$installer"
    [ "$2" = append ] && printf 'appended' >>"$installer" || flip_byte "$installer" "$2"
    start_program "$installer"
    drive "$work/$1.txt" wait class='#32770' caption=Marlinsetup text press id=1 gone ||
        fail "$1: the driver did not get through its steps"
    expect_window "$work/$1.txt" '#32770' Marlinsetup
    expect_line "$work/$1.txt" 'text id=65535 value="The installer file is damaged!"'
    wait_program 30
    expect_exit_code 0
}

package=$(le16 "$MARLIN_EXAMPLE_INSTALLER" 18)
[ "$package" -gt 0 ] || fail "the example installer has no package"
# The first byte of the file-data area, after the 12-byte package header.
damaged package $((package + 12))

# The middle of the stub's deflated code: the boot part's record names the
# stream (its address and size follow the signature, the count and the
# first region's target and size); it lies in .rsrc.
record=$(grep -boa MARLPACK "$MARLIN_EXAMPLE_INSTALLER" | head -n 1 | cut -d: -f1)
[ -n "$record" ] || fail "the example installer's stub has no packed-layout record"
stream=$(le32 "$MARLIN_EXAMPLE_INSTALLER" $((record + 20)))
length=$(le32 "$MARLIN_EXAMPLE_INSTALLER" $((record + 24)))
base=$(i686-w64-mingw32-objdump -p "$MARLIN_EXAMPLE_INSTALLER" | awk '$1 == "ImageBase" { print $2 }')
section=$(i686-w64-mingw32-objdump -h "$MARLIN_EXAMPLE_INSTALLER" | awk '$2 == ".rsrc" { print $4, $6 }')
[ -n "$section" ] || fail "the example installer's stub has no .rsrc section"
set -- $section
damaged code $((0x$2 + 0x$base + stream - 0x$1 + length / 2))

signed="$work/signed-setup.exe"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=Marlinsetup Test Publisher" -addext "extendedKeyUsage=codeSigning" >"$work/openssl.txt" 2>&1 ||
    fail "openssl could not make a certificate"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Hello Marlin" -h sha256 \
    -in "$MARLIN_EXAMPLE_INSTALLER" -out "$signed" >"$work/sign.txt" 2>&1 || fail "osslsigncode could not sign"
pe=$(le32 "$signed" 60)
table=$(le32 "$signed" $((pe + 152)))
[ "$table" -gt "$package" ] || fail "the signed installer names no certificate table"
damaged signed-stub 200 "$signed"
damaged signed-package $((package + 12)) "$signed"
damaged signed-table-length "$table" "$signed"
damaged signed-table-revision $((table + 5)) "$signed"
damaged signed-table-type $((table + 6)) "$signed"
damaged signed-appended append "$signed"
echo "PASS: damaged package and code, and a damaged signed installer, reported; all ended with 0"
