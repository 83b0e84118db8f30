#!/bin/sh
# Installs what is missing, builds, and runs every test once under its own
# X server (Xvfb with Mesa's GLX). Then builds the link tests once more
# against folders laid out as MathLink developer kits, made from our own
# layer, and runs them: against an interface-4 kit (libML64i4), and against
# an interface-2 kit as Mathematica 3 to 5 have it (libML64, given as the
# installation's folder). Last, the program alone is built against an
# interface-3 kit (only a shared libML64i3.so, in the folders of a
# Mathematica 6 or later installation) and installed, and the installed
# program must find that library. So a MathLink name or signature that an
# interface lacks fails here too, as it fails the suite's own check against
# the real kits' lists (tests/kit/, MathLinkKit.*). Every build here uses our own layer or
# these folders, whatever MATHLINK_SDK names or an installed Mathematica
# holds. Then the leak check of a sanitized build (AddressSanitizer with
# LeakSanitizer) is run on its own. The skipped tests, with their reasons,
# and what tests passed without checking, for want of a tool that reads our
# files back, are listed before the last line, which sums up the test runs.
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
KIT2_BUILD_DIR=${KIT2_BUILD_DIR:-$BUILD_DIR-kit-i2}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-$BUILD_DIR-asan}
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT

# ctest in the folder given, with the further arguments, under Xvfb: its
# output is shown as it comes and kept as $LOGS/NAME.log, the name being the
# second argument. Each skipped test, with the reason it gave, and what
# tests that passed did not check, for want of a tool, with the tests that
# said so, are kept as $LOGS/NAME.notes for the summary. Returns ctest's
# status.
run_ctest() {
    dir=$1 name=$2
    shift 2
    rm -f "$LOGS/failed"
    { (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@") || echo $? >"$LOGS/failed"; } |
        tee "$LOGS/$name.log"
    # GTEST_SKIP's message is the line after "...: Skipped" in ctest's log;
    # a test says what it did not check on a line "NOT CHECKED: ...".
    awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
         prev ~ /: Skipped$/ { reason = $0 }
         /^\[  SKIPPED \] [^0-9]/ && !seen[test]++ { print "  skipped " test ": " reason }
         /^NOT CHECKED: / {
             note = substr($0, 14)
             if (!(note in tests)) { notes[++count] = note; tests[note] = test }
             else if (!((note, test) in said)) tests[note] = tests[note] ", " test
             said[note, test] = 1
         }
         { prev = $0 }
         END { for (i = 1; i <= count; i++) print "  not checked: " notes[i] "; in " tests[notes[i]] }' \
        "$dir/Testing/Temporary/LastTest.log" >"$LOGS/$name.notes" 2>/dev/null || true
    [ ! -f "$LOGS/failed" ] || return "$(cat "$LOGS/failed")"
}

# The skipped tests and what was not checked, of each run that had any.
notes() {
    for run in "suite:the whole suite" "kit:the link tests against the interface-4 kit" \
        "kit2:the link tests against the interface-2 kit" "leaks:the leak check"; do
        [ -s "$LOGS/${run%%:*}.notes" ] || continue
        echo "Skipped, or passed without a check, in ${run#*:}:"
        cat "$LOGS/${run%%:*}.notes"
    done
}

# The "N% tests passed, M tests failed out of T" line of a run.
summary() {
    grep -hE 'tests passed, [0-9]+ tests? failed out of' "$LOGS/$1.log" 2>/dev/null | tail -1
}

suite=0
run_ctest "$BUILD_DIR" suite || suite=$?
kit=0 kit2=0 leaks=0
if [ "$suite" -eq 0 ]; then
    cmake --build "$BUILD_DIR" --target mathlink_kit
    KIT3=$(cd "$BUILD_DIR/mathlink-kit-i3" && pwd)
    cmake -S . -B "$KIT3_BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_MATHLINK_SDK="$KIT3"
    cmake --build "$KIT3_BUILD_DIR" -j "$(nproc)" --target quorvex
    cmake --install "$KIT3_BUILD_DIR" --prefix "$LOGS/installed" >/dev/null
    if ldd "$LOGS/installed/bin/quorvex" | grep 'not found'; then
        echo "the installed program does not find the kit's shared library"
        exit 1
    fi
    LINK_TESTS=$(for f in tests/link_*_test.cpp; do basename "$f" .cpp; done)
    KIT=$(cd "$BUILD_DIR/mathlink-kit/CompilerAdditions" && pwd)
    cmake -S . -B "$KIT_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_MATHLINK_SDK="$KIT"
    # shellcheck disable=SC2086
    cmake --build "$KIT_BUILD_DIR" -j "$(nproc)" --target $LINK_TESTS
    run_ctest "$KIT_BUILD_DIR" kit -L link || kit=$?
    KIT2=$(cd "$BUILD_DIR/mathlink-kit-i2" && pwd)
    cmake -S . -B "$KIT2_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_MATHLINK_SDK="$KIT2"
    # shellcheck disable=SC2086
    cmake --build "$KIT2_BUILD_DIR" -j "$(nproc)" --target $LINK_TESTS
    run_ctest "$KIT2_BUILD_DIR" kit2 -L link || kit2=$?
    # The leak check of the sanitized build, with the suppressions every
    # sanitized test runs under: leaks planted in a request handler and at
    # the start are reported, in link mode too; the real program has none.
    cmake -S . -B "$ASAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=ON \
        -DQUORVEX_MATHLINK_SDK=OFF
    cmake --build "$ASAN_BUILD_DIR" -j "$(nproc)" --target quorvex leak_check_test
    run_ctest "$ASAN_BUILD_DIR" leaks -R '^LeakCheck\.' || leaks=$?
fi
notes
echo "Whole suite: $(summary suite || echo "no summary, status $suite"); link tests built" \
    "against MathLink kits: $([ "$suite" -eq 0 ] && {
        echo "interface 4: $(summary kit || echo "no summary"), interface 2: $(summary kit2 ||
            echo "no summary")"
    } || echo "not run"); leak check of the sanitized build: $([ "$suite" -eq 0 ] && {
        summary leaks || echo "no summary"
    } || echo "not run")"
[ "$suite" -eq 0 ] && [ "$kit" -eq 0 ] && [ "$kit2" -eq 0 ] && [ "$leaks" -eq 0 ]
