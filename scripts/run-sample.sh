#!/bin/sh
# Installs what is missing, builds, and runs Quorvex on a shipped sample.
# With a display it shows the scene in the window; without one it runs as a
# filter under Xvfb and writes the sample's exports into out/.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
SAMPLE=${1:-examples/surface.3s}
mkdir -p out
if [ -n "$DISPLAY" ]; then
    exec build/quorvex -qxfile "$SAMPLE" +qxs
fi
xvfb-run -a -s "-screen 0 1280x1024x24" build/quorvex -qxfile "$SAMPLE" +qxs +qxno \
    -qxpov out/sample.pov -qxdxf out/sample.dxf -qx3dm out/sample.3dmf -qxwrl out/sample.wrl
ls -l out
