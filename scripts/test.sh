#!/bin/sh
# Installs what is missing, builds, and runs every test once under its own
# X server (Xvfb with Mesa's GLX).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd "${BUILD_DIR:-build}"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j "$(nproc)" --timeout 600
