#!/bin/sh
# probe.sh INCLUDE_DIR INTERFACE NAMES_FILE [EXTRA_CFLAGS...]
#
# Prints, for each name in NAMES_FILE that the mathlink.h in INCLUDE_DIR
# declares at that interface, "NAME<TAB>its type as g++ spells it"
# (functions, types), "NAME<TAB>macro" (a function-like macro) or
# "NAME<TAB>value" (constants). The link and environment handle types are
# written MLINK and MLENV, so two headers compare line by line; the lines
# MLINK and MLENV give those two types themselves (their struct tags name the
# C++ functions that take a link). NAMES_FILE lines: "f NAME", "t NAME" or
# "c NAME". Run against a kit's CompilerAdditions folder, it makes that
# kit's kit-types-iN.txt.
set -u
inc=$1 i=$2 names=$3
shift 3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qx_kit_probe_XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
# The header's declarations one a line, to tell a function from a macro and
# to see which names this interface declares at all.
printf '#include <mathlink.h>\n' |
    g++ -std=c++17 -E -P -x c++ -DUNIX_MATHLINK=1 -DMLINTERFACE="$i" "$@" -I"$inc" - 2>/dev/null |
    tr -s ' \n' ' ' | sed 's/;/;\n/g' >"$tmp/pre"
{
    echo '#include <cstdio>'
    echo '#include <mathlink.h>'
    printf '%s\n' 'template <class T> void show(const char *n) { std::printf("%s\t%s\n", n, __PRETTY_FUNCTION__); }'
    echo 'int main() {'
    echo 'show<MLINK>("=MLINK"); show<MLENV>("=MLENV");'
    while read -r kind n; do
        case $kind in
        f) if grep -qE "\\b$n *\\(" "$tmp/pre"; then
            echo "show<decltype(&$n)>(\"$n\");"
        else
            printf '#if defined(%s)\nstd::printf("%s\\tmacro\\n");\n#endif\n' "$n" "$n"
        fi ;;
        t) if grep -qE "\\b$n *[;,]" "$tmp/pre"; then echo "show<$n>(\"$n\");"; fi ;;
        c) if grep -qw "$n" "$tmp/pre"; then
            printf 'std::printf("%s\\t%%ld\\n", (long)(%s));\n' "$n" "$n"
        else
            printf '#if defined(%s)\nstd::printf("%s\\t%%ld\\n", (long)(%s));\n#endif\n' "$n" "$n" "$n"
        fi ;;
        esac
    done <"$names"
    echo 'return 0; }'
} >"$tmp/p.cpp"
g++ -std=c++17 -w -DUNIX_MATHLINK=1 -DMLINTERFACE="$i" "$@" -I"$inc" "$tmp/p.cpp" -o "$tmp/p" 2>"$tmp/err" ||
    { echo "probe does not compile against $inc at interface $i:"; head -n 5 "$tmp/err"; exit 2; }
"$tmp/p" >"$tmp/raw" || { echo "probe failed at interface $i"; exit 2; }
# g++ prints "void show(const char*) [with T = TYPE]"; the handles' types in
# every other line are written by their names.
sed -E 's/void show\(const char\*\) \[with T = //; s/\]$//; s/struct //g' "$tmp/raw" | awk -F '\t' '
    function replace(s, from, to,    at, out) {
        out = ""
        while ((at = index(s, from)) > 0) {
            out = out substr(s, 1, at - 1) to
            s = substr(s, at + length(from))
        }
        return out s
    }
    { name[NR] = $1; type[NR] = $2 }
    $1 == "=MLINK" { link = $2 }
    $1 == "=MLENV" { env = $2 }
    END {
        for (r = 1; r <= NR; r++) {
            if (name[r] ~ /^=/) continue
            t = type[r]
            if (name[r] != "MLINK") t = replace(t, link, "MLINK")
            if (name[r] != "MLENV") t = replace(t, env, "MLENV")
            print name[r] "\t" t
        }
    }'
