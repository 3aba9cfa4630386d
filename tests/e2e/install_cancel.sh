#!/bin/sh
# A user cancels while the files are being installed: the wizard asks, the
# install thread stops at its next step and what it did is rolled back. The
# prefix is as it was before, the foreign file and value beside the product
# included, and the installer ends with exit code 0.
. "$(dirname "$0")/install_common.sh"

# Large enough that the big file is still being written when Cancel is pressed.
prepare 48
# Cancel as soon as the big file appears: it is still being written, the
# folder and its files before it are in place, the shared group is not.
install_until "$work/cancel.txt" file path="$app\\big.bin" timeout=30000 press id=1012 \
    wait class='#32770' caption="$caption" has=65535 text press id=6 gone ||
    fail "the cancel question was not answered"
expect_line "$work/cancel.txt" 'text id=65535 value="Setup is not complete. If you quit now, the application may not be installed correctly.\n\nAre you sure you want to quit the setup?"'
wait_program 60
expect_exit_code 0

install_snapshot "$work/after.txt"
expect_same "$work/before.txt" "$work/after.txt"
expect_gone "$app_host" "$ini_host" "$shared_host"
echo "PASS: cancelled while installing, everything rolled back"
