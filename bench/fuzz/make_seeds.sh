#!/bin/sh
# make_seeds.sh EXAMPLES_DIR SEEDS_DIR
#
# The reader harnesses take the reader from an input's first byte (modulo 3:
# 0 3Script, 1 DXF, 2 OFF), so a sample file as it stands reaches whichever
# reader its first character picks. This makes each sample a seed for its
# own reader: SEEDS_DIR/readers/ (fuzz_readers, fuzz_roundtrip) holds it
# after the selector "0", "1" or "2" (the characters, 48 to 50: the same
# readers); SEEDS_DIR/readers_boundary/ after the selector and the offset
# byte (200 blanks or line ends before the sample). The folders are made
# anew.
set -e
examples=$1 seeds=$2
rm -rf "$seeds/readers" "$seeds/readers_boundary"
mkdir -p "$seeds/readers" "$seeds/readers_boundary"
for sample in "$examples"/*.3s "$examples"/*.dxf "$examples"/*.off; do
    [ -f "$sample" ] || continue
    case $sample in
    *.3s) selector=0 ;;
    *.dxf) selector=1 ;;
    *.off) selector=2 ;;
    esac
    name=$(basename "$sample")
    { printf '%s' "$selector"; cat "$sample"; } >"$seeds/readers/$name"
    { printf '%s\310' "$selector"; cat "$sample"; } >"$seeds/readers_boundary/$name"
done
