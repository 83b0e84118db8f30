#!/bin/sh
# Installs the Debian packages Quorvex builds, runs and is tested with, or,
# given package names, those instead. Only what is missing is installed.
set -e
PACKAGES="build-essential cmake pkg-config libglut-dev freeglut3-dev libglu1-mesa-dev \
libgl1-mesa-dev libgl1-mesa-dri libpng-dev zlib1g-dev uuid-dev libgtest-dev xvfb xauth \
povray ghostscript pngcheck xdotool \
python3-ezdxf libcoin-dev assimp-utils"
[ $# -gt 0 ] && PACKAGES="$*"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
