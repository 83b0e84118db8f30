#!/bin/sh
# Installs what the benchmarks compare against, beyond what install-deps.sh
# installs for building and testing: OpenCTM's viewer (ctmviewer) and f3d for
# the first-frame and first-turn benches.
exec "$(dirname "$0")/install-deps.sh" openctm-tools f3d
