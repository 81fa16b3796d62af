#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a
# normal build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build test
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROJECT2_BUILD_TESTS=ON \
    -DPROJECT2_BUILD_BENCHMARKS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure
# Installs the Debian package (built in build/debian-src by the tests) with
# apt, checks it as installed, removes it.
bash tests/desktop/check-installed-package.sh build

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPROJECT2_SANITIZE=ON \
    -DPROJECT2_BUILD_TESTS=ON
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
ctest --test-dir build-sanitize --output-on-failure
