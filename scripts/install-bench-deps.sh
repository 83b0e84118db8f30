#!/bin/sh
# Installs what the benchmarks compare against, beyond what install-deps.sh
# installs for building and testing: OpenCTM's viewer (ctmviewer) for the
# first-frame bench.
exec "$(dirname "$0")/install-deps.sh" openctm-tools
