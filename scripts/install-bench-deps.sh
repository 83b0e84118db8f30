#!/bin/sh
# Installs what the benchmarks compare against, beyond what install-deps.sh
# installs for building and testing: OpenCTM's viewer (ctmviewer) for the
# first-frame bench.
set -e
PACKAGES="openctm-tools"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
