#!/usr/bin/env bash
# The test command, in two sizes.
#
#   scripts/test.sh         installs what is missing, builds everything with warnings as errors,
#                           checks the format and runs clang-tidy (scripts/lint.sh), and runs
#                           every test, on this machine's Debian release
#   scripts/test.sh --all   all of that, then builds the Debian package twice and compares the
#                           two, runs every fuzzer briefly (scripts/fuzz.sh), runs the whole
#                           suite once more built with AddressSanitizer, UndefinedBehaviorSanitizer
#                           and leak checking (clang), and last the build, lint, every test and
#                           the fuzzers on the other Debian release, 13 on 12 and 12 on 13, in a
#                           root of its own (scripts/test-other-release.sh). CI runs this one.
#
# GV_REPRODUCIBLE=no leaves the two package builds out of --all, GV_SANITIZER=no the sanitizer
# build, GV_OTHER_RELEASE=no the other release; the run in the other release's root sets all
# three, so that the whole command stays within CI's time.
#
# Every build goes through Debian's ccache, kept in GV_CCACHE_DIR (~/.cache/ccache unless set),
# the other release's build in its root too; only the two package builds do without, as the
# check of their bytes must. clang-tidy skips a source that it found nothing in while all that
# it reads is unchanged (scripts/lint.sh). Tests run side by side, as many as there are cores.
# The run ends with the time each part took and how many compilations the cache served.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 [--all]" >&2
    exit 2
}
all=""
case "$#:${1:-}" in
0:) ;;
1:--all) all=1 ;;
*) usage ;;
esac

jobs=$(nproc)
export CCACHE_DIR=${GV_CCACHE_DIR:-~/.cache/ccache}
# The other release's run takes the same folder into its root.
export GV_CCACHE_DIR=$CCACHE_DIR
export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
# A fresh clone in another folder finds what an earlier one put in the cache: the paths below
# the checkout are hashed as relative ones, and the working folder is not hashed (debug
# information may then name the folder of the build that filled the cache).
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
mkdir -p "$CCACHE_DIR"
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Each part that compiles writes what the cache did for it to a log of its own (ccache's
# stats_log); whoever ran this command with a log of their own gets them all appended to it.
outer_log=${CCACHE_STATSLOG:-}
logs=$(mktemp -d)
rows=()
current=""
prepare_pid=""
# A cached compilation, and one that had to compile, in ccache's stats log.
cache_counts() {
    cat "$@" 2>/dev/null | awk '
        $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits++ }
        $1 == "cache_miss" { misses++ }
        END { printf "%d %d\n", hits, misses }'
}
cache_words() {
    local hits misses
    read -r hits misses < <(cache_counts "$@")
    if [ $((hits + misses)) -gt 0 ]; then
        printf 'compiler cache: %d of %d compilations (%d%%)' "$hits" $((hits + misses)) \
            $((100 * hits / (hits + misses)))
    fi
}
started_all=$(date +%s)
table() {
    local status=$? release
    set +e
    release=$(. /etc/os-release && echo "${PRETTY_NAME:-this system}")
    echo
    if [ "$status" -ne 0 ] && [ -n "$current" ]; then
        echo "FAILED in: $current"
    fi
    echo "Time taken on $release, $jobs cores:"
    printf '  %s\n' "${rows[@]}"
    printf '  %-28s %5ds\n' "total" $(($(date +%s) - started_all))
    local words
    words=$(cache_words "$logs"/*.log)
    [ -z "$words" ] || echo "Compiler cache in $CCACHE_DIR: ${words#compiler cache: } served"
    if [ -n "$outer_log" ]; then
        cat "$logs"/*.log >>"$outer_log" 2>/dev/null
    fi
    rm -rf "$logs"
    # A root still being made when a part failed is of no use.
    [ -z "$prepare_pid" ] || kill -TERM -- "-$prepare_pid" 2>/dev/null
    exit "$status"
}
trap table EXIT

# Runs a part of the test command, notes how long it took and, for a part that compiles, what
# the compiler cache did for it.
timed() {
    local part=$1 started log
    shift
    current=$part
    log="$logs/${#rows[@]}.log"
    started=$(date +%s)
    CCACHE_STATSLOG=$log "$@"
    rows+=("$(printf '%-28s %5ds   %s' "$part" $(($(date +%s) - started)) "$(cache_words "$log")")")
    current=""
}

# What the tests take; with --all, the slow parts too (clang, debootstrap).
parts=--tests
[ -z "$all" ] || parts=--all
timed "install-deps" scripts/install-deps.sh "$parts"

# Run as root, --all makes the other release's root while this release's parts run: its packages
# come from the network and go to the disk, which the builds and tests here hardly use. (Through
# sudo it could not ask for a password, so a user's run makes it at the end.)
if [ -n "$all" ] && [ "${GV_OTHER_RELEASE:-yes}" != no ] && [ "$(id -u)" -eq 0 ]; then
    mkdir -p build-other-release
    prepare_started=$(date +%s)
    setsid scripts/test-other-release.sh prepare >build-other-release/prepare.log 2>&1 &
    prepare_pid=$!
fi

build=build-test
timed "configure" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGV_WERROR=ON -DGV_HARDENED_ASSERTS=ON "${launcher[@]}"
timed "build" cmake --build "$build" -j"$jobs"
timed "lint" scripts/lint.sh "$build"
timed "tests" ctest --test-dir "$build" -j"$jobs" --output-on-failure

if [ -n "$all" ]; then
    # Two builds of this commit, from fresh clones and without the compiler cache, give the same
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
            -DGV_WERROR=ON -DGV_HARDENED_ASSERTS=ON "${launcher[@]}"
        timed "sanitizer build" cmake --build "$sanitize" -j"$jobs"
        timed "sanitizer tests" ctest --test-dir "$sanitize" -j"$jobs" --output-on-failure
    fi

    if [ "${GV_OTHER_RELEASE:-yes}" != no ]; then
        if [ -n "$prepare_pid" ]; then
            current="other release's root (made beside the rest)"
            status=0
            wait "$prepare_pid" || status=$?
            prepare_pid=""
            cat build-other-release/prepare.log
            [ "$status" -eq 0 ] || exit "$status"
            # Its log was last written as it ended.
            rows+=("$(printf '%-28s %5ds   %s' "other release's root" \
                $(($(stat -c %Y build-other-release/prepare.log) - prepare_started)) \
                "(made beside the parts above)")")
            timed "other Debian release" scripts/test-other-release.sh test
        else
            timed "other Debian release" scripts/test-other-release.sh
        fi
    fi
fi
