#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, checks the format and
# runs clang-tidy (scripts/lint.sh), and runs every test; then builds the Debian package twice
# and compares the two, runs every fuzzer briefly (scripts/fuzz.sh) and the whole suite once
# more built with AddressSanitizer, UndefinedBehaviorSanitizer and leak checking (clang).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGV_WERROR=ON -DGV_HARDENED_ASSERTS=ON
cmake --build "$build" -j"$(nproc)"
scripts/lint.sh "$build"
ctest --test-dir "$build" --output-on-failure

# Two builds of this commit, from fresh clones and without a compiler cache, give the same
# package.
tests/packaging/check_reproducible.sh

# A few seconds per fuzzer; `scripts/fuzz.sh 600` hunts for longer.
scripts/fuzz.sh 5

sanitize=build-sanitize
CC=clang CXX=clang++ cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGV_SANITIZE=ON -DGV_WERROR=ON -DGV_HARDENED_ASSERTS=ON
cmake --build "$sanitize" -j"$(nproc)"
ctest --test-dir "$sanitize" --output-on-failure
