#!/bin/sh
# check.sh names|types INTERFACE SOURCE_DIR [HEADER_DIR]
#
# names: every MathLink name the program's code (link/, viewer/, formats/,
# scene/ under SOURCE_DIR) uses is one the kit's mathlink.h declares at
# INTERFACE (kit-names-iINTERFACE.txt beside this script: functions, types,
# error codes MLE*, token types MLTK*, packet names *PKT). Names the program
# defines itself are left out. A name only some interfaces have must stand
# inside a test of MLINTERFACE; the check runs per interface, so such a name
# used plainly fails at the interface that lacks it.
#
# types: every name our mathlink.h (HEADER_DIR, else
# SOURCE_DIR/platform/mathlink) declares with the kit at INTERFACE has the
# kit's type, signature or value (kit-types-iINTERFACE.txt, as probe.sh
# prints them). A name the kit makes a function-like macro matches any
# function of ours. Code that builds against our header then builds against
# the kit's.
#
# Exit 0 when all agree, 1 on a difference (listed), 2 when the check cannot
# run; 77, which ctest takes as a skip, when g++ is missing.
set -u
mode=$1 i=$2 src=$3
here=$(cd "$(dirname "$0")" && pwd)
hdr=${4:-$src/platform/mathlink}

case $mode in
names)
    files=$(cd "$src" && find link viewer formats scene -name '*.cpp' -o -name '*.h' 2>/dev/null)
    [ -n "$files" ] || { echo "no program sources under $src"; exit 2; }
    used=$(cd "$src" && grep -ohE '\b(ML[A-Za-z0-9_]+|[A-Z]+PKT)\b' $files | sort -u)
    # A definition: a line that starts a declaration and opens the name's
    # parameter list without ending in a semicolon.
    defined=$(cd "$src" && grep -hE '^[A-Za-z_][A-Za-z0-9_ *]*\b(ML[A-Za-z0-9_]+) *\([^;]*$' $files |
        grep -oE '\bML[A-Za-z0-9_]+ *\(' | sed 's/ *($//' | sort -u)
    missing=$(printf '%s\n' "$used" | grep -vxF -f "$here/kit-names-i$i.txt" |
        grep -vxF -e "$defined" -e '' | tr '\n' ' ')
    if [ -n "$missing" ]; then
        echo "interface $i: used by the program but not in the kit: $missing"
        exit 1
    fi
    echo "interface $i: the $(printf '%s\n' "$used" | grep -c .) MathLink names the program uses are the kit's"
    ;;
types)
    command -v g++ >/dev/null || { echo "g++ is missing: the kit's lists are spelled as g++ spells types"; exit 77; }
    [ -f "$hdr/mathlink.h" ] || { echo "no mathlink.h in $hdr"; exit 2; }
    ours=$(sh "$here/probe.sh" "$hdr" "$i" "$here/kit-types-names.txt") || { echo "interface $i: $ours"; exit 2; }
    printf '%s\n' "$ours" | awk -F '\t' -v i="$i" '
        NR == FNR { kit[$1] = $2; next }
        !($1 in kit) { next }
        { compared++ }
        kit[$1] != $2 && kit[$1] != "macro" && $2 != "macro" {
            if (!bad++) print "interface " i ": declared otherwise than in the kit:"
            print "  " $1 "\n    kit:  " kit[$1] "\n    ours: " $2
        }
        END {
            if (bad) exit 1
            if (!compared) { print "interface " i ": no name of our header found in the kit'\''s list"; exit 2 }
            print "interface " i ": the " compared " names our header shares with the kit have its types, signatures and values"
        }' "$here/kit-types-i$i.txt" -
    ;;
*)
    echo "usage: check.sh names|types INTERFACE SOURCE_DIR [HEADER_DIR]"
    exit 2
    ;;
esac
