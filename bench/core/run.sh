#!/usr/bin/env bash
# The core's micro-benchmarks, built and run the way the figures in RESULTS.md were taken: a
# Release build of its own, five repetitions of at least 0.3 s each, with Google Benchmark's
# aggregates of them (RESULTS.md gives the medians). Further arguments go to the benchmark program
# (--benchmark_filter=Decode, say).
#
#   bench/core/run.sh [BENCHMARK-ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_BENCHMARKS=ON \
    -DGV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target core_bench >/dev/null
exec "$build/bench/core/core_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 "$@"
