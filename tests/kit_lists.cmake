# The MathLink names the program uses, and our mathlink.h's declarations,
# against what the real developer kits declare at interfaces 2, 3 and 4 (the
# lists in tests/kit/, see its README.md): what builds here on our own layer
# must build against each kit. One test per check and interface, and one
# that plants a difference of each kind and expects the checks to report it.
set(QX_KIT_CHECK ${CMAKE_CURRENT_SOURCE_DIR}/kit/check.sh)
foreach(interface 2 3 4)
    add_test(NAME MathLinkKit.NamesTheProgramUsesAtInterface${interface}
             COMMAND sh ${QX_KIT_CHECK} names ${interface} ${CMAKE_SOURCE_DIR})
    add_test(NAME MathLinkKit.HeaderDeclaresAsTheKitAtInterface${interface}
             COMMAND sh ${QX_KIT_CHECK} types ${interface} ${CMAKE_SOURCE_DIR})
    set_tests_properties(MathLinkKit.HeaderDeclaresAsTheKitAtInterface${interface}
                         PROPERTIES SKIP_RETURN_CODE 77)
endforeach()

# A copy of our header with one parameter's type changed, and a program that
# hands a string back as only interfaces 3 and 4 do, plainly, outside a test
# of MLINTERFACE. The scratch folder lies under TMPDIR (else /tmp) and is
# removed however the script ends.
add_test(NAME MathLinkKit.ChecksReportAPlantedDifference
         COMMAND sh -c [[
            check=$1 src=$2
            work=$(mktemp -d "${TMPDIR:-/tmp}/qx_kit_check_XXXXXX") || exit 2
            trap 'rm -rf "$work"' EXIT
            fail() { echo "$1"; echo "$out"; exit 1; }
            mkdir -p "$work/header" "$work/program/link"
            cp "$src"/platform/mathlink/*.h "$work/header/"
            sed -i 's/^int MLPutInteger(MLINK link, int value);/int MLPutInteger(MLINK link, long value);/' \
                "$work/header/mathlink.h"
            grep -q 'MLPutInteger(MLINK link, long value)' "$work/header/mathlink.h" ||
                { echo "MLPutInteger's declaration in mathlink.h is not where the plant expects it"; exit 1; }
            out=$(sh "$check" types 4 "$src" "$work/header")
            status=$?
            [ $status -eq 77 ] && { echo "$out"; exit 77; }
            [ $status -eq 1 ] || fail "a changed parameter type went unreported (status $status):"
            printf '%s\n' "$out" | grep -q 'ours: int (\*)(MLINK, long int)' ||
                fail "the changed declaration is not shown:"
            printf 'void handBack(MLINK link, const char *s) { MLReleaseString(link, s); }\n' \
                >"$work/program/link/planted.cpp"
            out=$(sh "$check" names 2 "$work/program")
            [ $? -eq 1 ] || fail "a name interface 2 lacks went unreported:"
            printf '%s\n' "$out" | grep -q 'MLReleaseString' || fail "the name is not shown:"
            out=$(sh "$check" names 4 "$work/program") || fail "a name of interface 4 was reported there:"
            exit 0]] sh ${QX_KIT_CHECK} ${CMAKE_SOURCE_DIR})
set_tests_properties(MathLinkKit.ChecksReportAPlantedDifference PROPERTIES SKIP_RETURN_CODE 77)
