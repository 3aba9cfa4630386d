#!/bin/sh
# A publisher checks installers the way a CI job would: `marlinpack verify`
# passes the example installer with a report of everything it installed, and
# the test product, whose shared file the removal keeps; it fails an installer
# whose stage program writes a file that its uninstall log does not know,
# naming that file. Each check makes its own throw-away Wine
# prefix, here inside the build folder; --keep keeps one.
# Needs MARLIN_MARLINPACK, MARLIN_STUB, MARLIN_EXAMPLE_INSTALLER, MARLIN_EXAMPLE_SEARCH.
set -u
scenario=marlinpack_verify
work="$MARLIN_UI_WORK/$scenario"
rm -rf "$work"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
fail() {
    echo "FAIL ($scenario): $*" >&2
    exit 1
}
# expect_line FILE LINE: FILE holds LINE exactly.
expect_line() { grep -qxF -- "$2" "$1" || fail "expected the line '$2' in $(basename "$1")"; }

# The example installer passes, and the report names what it installed.
"$MARLIN_MARLINPACK" verify "$MARLIN_EXAMPLE_INSTALLER" --json "$work/hello.json" >"$work/hello.txt" \
    2>"$work/hello-progress.txt"
status=$?
cat "$work/hello-progress.txt" "$work/hello.txt"
[ $status -eq 0 ] || fail "verify did not pass the example installer (exit code $status)"
expect_line "$work/hello-progress.txt" 'verify: taking a snapshot of its files and registry'
expect_line "$work/hello.txt" '    C:\Program Files\Hello Marlin'
grep -qx '    C:\\Program Files\\Hello Marlin\\hello\.exe  [0-9]* bytes' "$work/hello.txt" || fail "no hello.exe with its size"
expect_line "$work/hello.txt" '    C:\windows\hello.ini  [Hello Marlin] Folder=C:\Program Files\Hello Marlin'
expect_line "$work/hello.txt" '    .hello -> HelloMarlin.Document (Hello Marlin document), opened with "C:\Program Files\Hello Marlin\hello.exe" "%1"'
expect_line "$work/hello.txt" '      UninstallString = "C:\Program Files\Hello Marlin\uninstall.exe"'
expect_line "$work/hello.txt" '    HKLM\Software\Marlinsetup Examples\Hello Marlin  InstallPath = C:\Program Files\Hello Marlin'
grep -q '^    C:\\users\\[^\\]*\\Desktop\\Hello Marlin\.lnk$' "$work/hello.txt" || fail "no desktop shortcut"
expect_line "$work/hello.txt" '  nothing left behind, nothing changed'
expect_line "$work/hello.txt" 'PASSED: the installation succeeded and the removal left the prefix as it was.'
python3 -c '
import json, sys
report = json.load(open(sys.argv[1]))
assert report["passed"] is True and report["problems"] == [], report["problems"]
assert report["installation"]["run"]["exitCode"] == 0
assert report["removal"]["run"]["exitCode"] == 0
assert any(f["path"].endswith("\\hello.exe") and f["size"] > 0 for f in report["installation"]["files"])
assert report["installation"]["uninstallRegistration"][0]["displayName"] == "Hello Marlin 1.2"
' "$work/hello.json" || fail "the JSON report is not what it should be"

# The test product of the installation scenarios: commas in its paths, an
# INI file in the Windows folder, a shared file. The removal keeps the shared
# file (its question's safe answer), which is reported and does not fail.
mkdir -p "$work/payload/Data, Files/Deeper"
printf 'program' >"$work/payload/program.txt"
printf 'notes' >"$work/payload/notes.txt"
printf 'inner' >"$work/payload/Data, Files/inner, file.txt"
printf 'deeper' >"$work/payload/Data, Files/Deeper/deep.txt"
printf 'shared' >"$work/payload/shared.dll"
printf 'big' >"$work/payload/big.bin"
"$MARLIN_MARLINPACK" "$MARLIN_SOURCE_DIR/tests/e2e/projects/install.toml" --stub "$MARLIN_STUB" \
    --search "$work" -o "$work/product-setup.exe" >"$work/marlinpack.txt" 2>&1 ||
    { cat "$work/marlinpack.txt" >&2; fail "marlinpack could not build the test product"; }
"$MARLIN_MARLINPACK" verify "$work/product-setup.exe" >"$work/product.txt" 2>"$work/product-progress.txt"
status=$?
cat "$work/product.txt"
[ $status -eq 0 ] || fail "verify did not pass the test product (exit code $status)"
expect_line "$work/product.txt" '    C:\marlin-e2e\Parent\Install, Cycle\Data, Files\inner, file.txt  5 bytes'
expect_line "$work/product.txt" '    C:\windows\marlin-e2e.ini  [Marlin E2E] Folder=C:\marlin-e2e\Parent\Install, Cycle'
expect_line "$work/product.txt" '    .marline2e -> MarlinE2E.Document (Marlin E2E document), opened with "C:\marlin-e2e\Parent\Install, Cycle\program.txt" "%1"'
expect_line "$work/product.txt" '  shared files counted (1):'
expect_line "$work/product.txt" '  shared files kept, as their question'"'"'s safe answer says (2):'
expect_line "$work/product.txt" '    C:\Program Files\Common Files\Marlin E2E Shared\shared.dll'
expect_line "$work/product.txt" '    C:\Program Files\Common Files\Marlin E2E Shared'

# A stage program leaves a file that the uninstall log does not know.
sed 's/^register_uninstall = true$/register_uninstall = true/' \
    "$MARLIN_SOURCE_DIR/examples/hello/hello.toml" >"$work/leaky.toml"
cat >>"$work/leaky.toml" <<'EOF'

[[run]]
program = "cmd.exe"
arguments = "/c echo first run> \"%INSTALLPATH%\\first-run.txt\""
stage = "after-installing"
wait = true
EOF
"$MARLIN_MARLINPACK" "$work/leaky.toml" --stub "$MARLIN_STUB" --search "$MARLIN_SOURCE_DIR/examples/hello" \
    --search "$MARLIN_EXAMPLE_SEARCH" -o "$work/leaky-setup.exe" >"$work/marlinpack.txt" 2>&1 ||
    { cat "$work/marlinpack.txt" >&2; fail "marlinpack could not build the leaky installer"; }
"$MARLIN_MARLINPACK" verify "$work/leaky-setup.exe" --keep >"$work/leaky.txt" 2>"$work/leaky-progress.txt"
status=$?
cat "$work/leaky-progress.txt" "$work/leaky.txt"
[ $status -eq 1 ] || fail "verify should fail the leaky installer with exit code 1, not $status"
expect_line "$work/leaky.txt" '    C:\Program Files\Hello Marlin\first-run.txt  11 bytes'
expect_line "$work/leaky.txt" 'FAILED:'
expect_line "$work/leaky.txt" '  left behind: file C:\Program Files\Hello Marlin\first-run.txt (11 bytes)'
expect_line "$work/leaky.txt" '  left behind: folder C:\Program Files\Hello Marlin'
[ "$(grep -c '^  left behind' "$work/leaky.txt")" -eq 2 ] || fail "verify names more than the leak"
# --keep: the prefix is still there, with the leak in it.
prefix=$(sed -n 's/^verify: the prefix is kept in \(.*\) (WINEPREFIX).*$/\1/p' "$work/leaky-progress.txt")
[ -n "$prefix" ] && [ -f "$prefix/drive_c/Program Files/Hello Marlin/first-run.txt" ] ||
    fail "--keep did not keep the prefix"
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
rm -rf "$work/tmp"
echo "PASS: verify passes the example installer and fails the leaky one, naming the leak"
