#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, checks the format and
# runs clang-tidy (scripts/lint.sh), and runs every test; then builds the Debian package twice
# and compares the two, runs every fuzzer briefly (scripts/fuzz.sh) and the whole suite once
# more built with AddressSanitizer, UndefinedBehaviorSanitizer and leak checking (clang). Last,
# the build, lint, every test and the fuzzers again on the other Debian release, 13 on 12 and 12
# on 13, in a fresh root of its own (scripts/test-other-release.sh).
#
# GV_OTHER_RELEASE=no leaves the other release out, GV_REPRODUCIBLE=no the two package builds,
# GV_SANITIZER=no the sanitizer build; the run in the other release's root sets all three, so
# that the whole command stays within CI's time.
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
# Runs a part of the test command and notes how long it took.
timed() {
    local part=$1 started
    shift
    started=$(date +%s)
    "$@"
    times+=("$(printf '%-28s %4ds' "$part" $(($(date +%s) - started)))")
}

timed "install-deps" scripts/install-deps.sh --all

build=build-test
timed "configure" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGV_WERROR=ON -DGV_HARDENED_ASSERTS=ON
timed "build" cmake --build "$build" -j"$(nproc)"
timed "lint" scripts/lint.sh "$build"
timed "tests" ctest --test-dir "$build" --output-on-failure

# Two builds of this commit, from fresh clones and without a compiler cache, give the same
# package.
if [ "${GV_REPRODUCIBLE:-yes}" != no ]; then
    timed "reproducible package" tests/packaging/check_reproducible.sh
fi

# A few seconds per fuzzer; `scripts/fuzz.sh 600` hunts for longer.
timed "fuzzers (build and run)" scripts/fuzz.sh 5

if [ "${GV_SANITIZER:-yes}" != no ]; then
    sanitize=build-sanitize
    timed "sanitizer configure" env CC=clang CXX=clang++ \
        cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGV_SANITIZE=ON \
        -DGV_WERROR=ON -DGV_HARDENED_ASSERTS=ON
    timed "sanitizer build" cmake --build "$sanitize" -j"$(nproc)"
    timed "sanitizer tests" ctest --test-dir "$sanitize" --output-on-failure
fi

if [ "${GV_OTHER_RELEASE:-yes}" != no ]; then
    timed "other Debian release" scripts/test-other-release.sh
fi

release=$(. /etc/os-release && echo "${PRETTY_NAME:-this system}")
echo "Time taken on $release, $(nproc) cores:"
printf '  %s\n' "${times[@]}"
