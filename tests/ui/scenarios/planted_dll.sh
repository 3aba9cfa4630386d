#!/bin/sh
# DLLs named like the libraries the program loads at run time, planted beside
# it (each leaves a marker file when loaded), are never loaded. Wine prefers
# its own built-in DLLs unless told otherwise, so it is told to prefer native
# ones here; a loader that takes the libraries by plain name, run first, shows
# that the plants would be caught.
# Needs MARLIN_STUB, MARLIN_PLANTED_DLL and MARLIN_PLAIN_LOADER.
. "$(dirname "$0")/common.sh"

# VERSION.DLL, which the program also loads at run time, is left out: Wine's
# own USER32 imports it, so under Wine a planted copy is taken while the
# process is being loaded, before any code of the program runs.
libraries="riched32 comctl32"
folder="$work/Downloads"
mkdir -p "$folder"
cp "$MARLIN_STUB" "$folder/setup.exe"
cp "$MARLIN_PLAIN_LOADER" "$folder/loader.exe"
for name in $libraries; do
    cp "$MARLIN_PLANTED_DLL" "$folder/$name.dll"
done
# The marker is named after the DLL as the loader spelt it.
marker_of() {
    ls "$folder" | grep -ix "$1.dll.loaded"
}

WINEDLLOVERRIDES="riched32,comctl32=n,b;winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEDLLOVERRIDES

# The control: loading by plain name takes every planted copy.
"$wine_run" "$folder/loader.exe" RichEd32.Dll COMCTL32.DLL >"$work/loader.out" 2>&1
for name in $libraries; do
    marker=$(marker_of "$name") ||
        fail "the plain-name loader did not take the planted $name.dll: the test cannot see a plant"
    rm -f "$folder/$marker"
done

# The program: start-up (which loads the rich edit library and COMCTL32) and
# clean-up in Uninstaller mode.
start_program "$folder/setup.exe"
wait_program 30
expect_exit_code 0
for name in $libraries; do
    marker_of "$name" >/dev/null && fail "the program loaded the planted $name.dll"
done
echo "PASS: no planted DLL was loaded"
