#!/usr/bin/env bash
# Installs the packages that are missing, builds everything and runs every
# test in three parts: the suite in a normal build (build/), the Debian
# package as installed, checked in a throwaway copy of this machine, and the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/). Each part runs even when an earlier one failed; the
# last line names the parts that failed. Beyond the packages setup.sh
# installs and the two build folders, nothing on the machine changes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build test
jobs="$(nproc)"

failed=()
# part NAME COMMAND...: runs COMMAND; notes NAME when it fails.
part() {
    local name=$1
    shift
    echo "== tools/test.sh: $name"
    "$@" || failed+=("$name")
}

normal_suite() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROJECT2_BUILD_TESTS=ON \
        -DPROJECT2_BUILD_BENCHMARKS=ON &&
        cmake --build build -j"$jobs" &&
        ctest --test-dir build --output-on-failure
}

# Qt 6.8's X11 platform asks the desktop portal for its version at start and
# keeps the pending call's watcher until the reply; a program that ends
# before it comes leaves it behind, a leak inside Qt (not instrumented, its
# stacks cut short) that LeakSanitizer reports at every exit. The program
# uses nothing of the portal, so the sanitized suite runs without it. Can go
# when the sanitized suite passes with the portal on Debian 13 and testing.
sanitized_suite() {
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPROJECT2_SANITIZE=ON \
        -DPROJECT2_BUILD_TESTS=ON &&
        cmake --build build-sanitize -j"$jobs" &&
        QT_NO_XDG_DESKTOP_PORTAL=1 \
            ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
            LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0" \
            ctest --test-dir build-sanitize --output-on-failure
}

part "the suite" normal_suite
# The package built in build/debian-src (by tst_debpackage, or here when
# that did not run), installed with apt in a throwaway copy of the system.
if [[ -f build/CMakeCache.txt ]]; then
    part "the installed package" bash tests/desktop/check-installed-package.sh build
else
    failed+=("the installed package (build/ was not configured)")
fi
part "the sanitized suite" sanitized_suite

if ((${#failed[@]} > 0)); then
    printf -v list '%s; ' "${failed[@]}"
    echo "tools/test.sh: FAILED: ${list%; }"
    exit 1
fi
echo "tools/test.sh: every part passed"
