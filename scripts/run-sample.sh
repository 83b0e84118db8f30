#!/bin/sh
# Installs what is missing of what the program builds and runs with (not
# what the tests need), builds the program alone (not the tests and
# benchmarks), and runs Quorvex on a shipped sample. With a display it shows
# the scene in the window; without one it runs as a filter under Xvfb and
# writes the sample's exports into out/. It is built on our own MathLink
# layer, whatever MATHLINK_SDK says.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh --program
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TARGET=quorvex scripts/build.sh -DQUORVEX_MATHLINK_SDK=OFF >/dev/null
SAMPLE=${1:-examples/surface.3s}
if [ -n "$DISPLAY" ]; then
    echo "Showing $SAMPLE in the Quorvex window (right button: menu, Quit to end)"
    exec "$BUILD_DIR/quorvex" -qxfile "$SAMPLE" +qxs
fi
mkdir -p out
OUTPUTS="out/sample.pov out/sample.dxf out/sample.3dmf out/sample.wrl"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$BUILD_DIR/quorvex" -qxfile "$SAMPLE" +qxs +qxno \
    -qxpov out/sample.pov -qxdxf out/sample.dxf -qx3dm out/sample.3dmf -qxwrl out/sample.wrl
echo "Converted $SAMPLE to $OUTPUTS"
