#!/bin/sh
# Installs the Debian packages Quorvex builds, runs and is tested with; with
# --program only those it builds and runs with (Xvfb for a run without a
# display); given package names, those instead. Only what is missing is
# installed.
set -e
PROGRAM_PACKAGES="build-essential cmake pkg-config libglut-dev freeglut3-dev libglu1-mesa-dev \
libgl1-mesa-dev libgl1-mesa-dri libpng-dev zlib1g-dev uuid-dev xvfb xauth"
# The tests' framework and the real readers and tools they check against.
TEST_PACKAGES="libgtest-dev povray ghostscript pngcheck xdotool python3-ezdxf libcoin-dev \
assimp-utils acl dosfstools fusefat"
PACKAGES="$PROGRAM_PACKAGES $TEST_PACKAGES"
if [ "$1" = "--program" ]; then
    PACKAGES=$PROGRAM_PACKAGES
elif [ $# -gt 0 ]; then
    PACKAGES="$*"
fi
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
