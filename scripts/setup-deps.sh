#!/bin/sh
# Installs what the build and the tests need on Debian 12, and nothing when
# everything is already there. Runs as root (or through sudo when available).
# Usage: setup-deps.sh [fuzz]
set -e

need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# osslsigncode and openssl: the signed-installer tests; fonts-wine: Wine's own
# dialog and caption fonts (Tahoma, MS Sans Serif, Marlett) for the pictures;
# zopfli: the stub's packed code (smaller streams for the same inflate).
for p in cmake make g++ python3 zlib1g-dev libtomlplusplus-dev libcli11-dev libgtest-dev googletest \
         g++-mingw-w64-i686 xvfb xauth xdotool osslsigncode openssl fonts-wine zopfli; do
    have_pkg "$p" || need="$need $p"
done
have_pkg wine32:i386 || need="$need wine wine32:i386"
# The fuzz targets need clang (libFuzzer and the sanitizers): only for `make fuzz`.
if [ "$1" = "fuzz" ]; then
    have_pkg clang || need="$need clang"
    have_pkg libclang-rt-14-dev || need="$need libclang-rt-14-dev"
fi

[ -z "$need" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing$need"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
$SUDO apt-get install -y -qq --no-install-recommends $need </dev/null
