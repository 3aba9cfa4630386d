#!/bin/sh
# Damage in the boot part's packed-layout record, or in what it names, is
# found before the boot part writes anything: each copy of the example
# installer made by boot_record_variants.py (a flipped byte in every field,
# and forged fields with the record's sum made to match) says "The installer
# file is damaged!" in a box captioned "Marlinsetup" and ends with exit code 0,
# never with a fault.
# Needs MARLIN_EXAMPLE_INSTALLER.
. "$(dirname "$0")/common.sh"

python3 "$(dirname "$0")/boot_record_variants.py" "$MARLIN_EXAMPLE_INSTALLER" "$work/variants" \
    >"$work/variants.txt" || fail "the damaged copies could not be written"
[ "$(wc -l <"$work/variants.txt")" -ge 20 ] || fail "too few damaged copies"
while read -r name; do
    start_program "$work/variants/$name.exe"
    drive "$work/$name.txt" wait class='#32770' caption=Marlinsetup text press id=1 gone ||
        fail "$name: no message box"
    expect_line "$work/$name.txt" 'text id=65535 value="The installer file is damaged!"'
    wait_program 30
    [ "$program_status" -eq 0 ] || fail "$name: exit code $program_status"
done <"$work/variants.txt"
echo "PASS: $(wc -l <"$work/variants.txt") damaged records refused before anything was written"
