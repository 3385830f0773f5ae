#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each one for a
# bounded time; any crash, leak, sanitizer report or broken property fails the run.
#
#   scripts/fuzz.sh          # a few seconds per target, as the test command and CI run it
#   scripts/fuzz.sh 600      # ten minutes per target, for a long hunt
#   scripts/fuzz.sh 60 fuzz_config_apply   # one target only
#
# Each target starts from its seed corpus in fuzz/<target>/corpus, read-only; what a run
# discovers goes to build-fuzz/corpus/<target> and is kept there between runs. A crashing input
# is written to build-fuzz/crashes/ and its path printed. CMAKE_CXX_COMPILER_LAUNCHER=ccache
# builds through the compiler cache (the test command sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
shift || true
build=${GV_FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGV_BUILD_FUZZERS=ON -DGV_BUILD_TESTS=OFF -DGV_WERROR=ON -DGV_HARDENED_ASSERTS=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for dir in fuzz/fuzz_*/; do
        targets+=("$(basename "$dir")")
    done
fi

mkdir -p "$build/crashes"
failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    options=(-max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$build/crashes/$target-"
             -max_len=65536 -rss_limit_mb=2048 -timeout=10)
    dict="fuzz/$target/$target.dict"
    [ -f "$dict" ] && options+=(-dict="$dict")
    echo "== $target: ${seconds}s"
    if ! "$build/fuzz/$target" "${options[@]}" "$corpus" "fuzz/$target/corpus" \
        >"$build/$target.log" 2>&1; then
        tail -n 40 "$build/$target.log"
        failed+=("$target")
    else
        grep -E '^#[0-9]+ +DONE' "$build/$target.log" || tail -n 1 "$build/$target.log"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzers that failed: ${failed[*]} (inputs in $build/crashes/)" >&2
    exit 1
fi
echo "All ${#targets[@]} fuzzers ran ${seconds}s each without a failure."
