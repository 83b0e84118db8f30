#!/bin/sh
# Installs what is missing, builds, and runs every test once under its own
# X server (Xvfb with Mesa's GLX). Then builds the link tests once more
# against a folder laid out as a MathLink developer kit, made from our own
# layer, and runs them: the plumbing of QUORVEX_MATHLINK_SDK. Last, the
# program alone is built against an interface-3 kit folder (libML64i3), so
# that a MathLink name or signature that interface lacks fails here too.
# Every build here uses our own layer or these folders, whatever
# MATHLINK_SDK names or an installed Mathematica holds.
#
# The server runs with -noreset: by default an X server resets when its last
# client goes, and a test connecting in that moment is refused ("failed to
# open display"). With many tests starting and ending at once that moment
# comes now and then.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DQUORVEX_MATHLINK_SDK=OFF
BUILD_DIR=${BUILD_DIR:-build}
KIT_BUILD_DIR=${KIT_BUILD_DIR:-$BUILD_DIR-kit}
KIT3_BUILD_DIR=${KIT3_BUILD_DIR:-$BUILD_DIR-kit-i3}
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure -j "$(nproc)" --timeout 600)

cmake --build "$BUILD_DIR" --target mathlink_kit
KIT3=$(cd "$BUILD_DIR/mathlink-kit-i3/CompilerAdditions" && pwd)
cmake -S . -B "$KIT3_BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_MATHLINK_SDK="$KIT3"
cmake --build "$KIT3_BUILD_DIR" -j "$(nproc)" --target quorvex
KIT=$(cd "$BUILD_DIR/mathlink-kit/CompilerAdditions" && pwd)
cmake -S . -B "$KIT_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_MATHLINK_SDK="$KIT"
LINK_TESTS=$(for f in tests/link_*_test.cpp; do basename "$f" .cpp; done)
# shellcheck disable=SC2086
cmake --build "$KIT_BUILD_DIR" -j "$(nproc)" --target $LINK_TESTS
cd "$KIT_BUILD_DIR"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure -j "$(nproc)" --timeout 600 -L link
