#!/bin/sh
# Writes the files the test installers are built from into $1/payload.
# Usage: make_payload.sh FOLDER
set -e
root="$1/payload"
rm -rf "$root"
mkdir -p "$root/nested/level1/level2" "$root/nested/empty" "$root/shared"
printf 'top\n' >"$root/top.txt"
printf 'comma in the name\n' >"$root/a, b.txt"
printf 'locked\n' >"$root/locked.txt"
printf 'secret\n' >"$root/secret.txt"
printf 'level one\n' >"$root/nested/level1/one.txt"
# Several megabytes that compress well: written in more than one piece.
i=0
while [ $i -lt 60000 ]; do
    echo "line $i of the deep file, repeated to give the inflater some work"
    i=$((i + 1))
done >"$root/nested/level1/level2/deep.txt"
head -c 300000 /dev/urandom >"$root/stored.bin"
printf 'shared one\n' >"$root/shared/common.dat"
printf 'shared two\n' >"$root/shared/other.dat"
# Random bytes do not compress: 1.5 MB on the drive.
head -c 1572864 /dev/urandom >"$root/big.bin"
# The file that make_huge_installer.py stretches, and the one after it.
printf 'z' >"$root/zeros.bin"
printf 'after the hole\n' >"$root/after.txt"
# Fixed times, so that "newer" in the tests means newer than these.
touch -d '2020-01-01 12:00:00' "$root/shared/common.dat" "$root/shared/other.dat"
# Many small files in a few folders, for the page updates (many.toml).
many="$1/many"
rm -rf "$many"
for folder in 0 1 2 3; do
    mkdir -p "$many/folder$folder"
    i=0
    while [ $i -lt 100 ]; do
        echo "small file $i of folder $folder" >"$many/folder$folder/file$i.txt"
        i=$((i + 1))
    done
done
