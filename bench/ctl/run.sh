#!/usr/bin/env bash
# gorvath-ctl status on 1, 1000, 5000 and 10000 services at once, against the demo service on
# loopback taught to hold that many connections, all from the one loopback address. Measured for
# each: the wall time of the whole run and the tool's peak memory (its maximum resident set size,
# from GNU time). The protocol's own pacing, 2 s to the login and 5 s to the configuration, is the
# floor of every run: the targets are 1.10 times the one-service time for 1000 services, 1.25 times
# for 5000 (under 32 MiB) and 1.15 times for 10000 (under 64 MiB). Medians over RUNS runs of each,
# the sizes taking turns, after one warm-up run of each. The tool and the demo service run on cores
# 0 and 1 alone (BENCH_CORES), so that the figures are those of a 2-core machine on any machine.
#
#   bench/ctl/run.sh [RUNS]        (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-5}
build=${BENCH_BUILD:-build-bench-ctl}
cores=${BENCH_CORES:-0,1}
sizes=(1 1000 5000 10000)
pinned=(taskset -c "$cores")

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target gorvath-ctl gorvath-demo-service >/dev/null
tool=$build/src/ctl/gorvath-ctl

# shellcheck source=bench/ctl/demo_service.sh
source bench/ctl/demo_service.sh
work=$(mktemp -d)
cleanup() {
    stop_demo_service
    rm -rf "$work"
}
trap cleanup EXIT
start_demo_service "$build" "$work" "${sizes[-1]}" "${pinned[@]}"
port=$demo_port

for n in "${sizes[@]}"; do
    for ((i = 0; i < n; i++)); do
        echo "s$i=127.0.0.1:$port"
    done >"$work/services-$n"
done

measure() { # size -> "seconds kib"
    local n=$1
    "${pinned[@]}" /usr/bin/time -f '%e %M' -o "$work/time" \
        "$tool" status -f "$work/services-$n" --jobs "$n" --password-file "$work/password" \
        >"$work/out" 2>"$work/err" || {
        echo "status on $n services failed:" >&2
        head -5 "$work/err" >&2
        exit 1
    }
    [ "$(grep -c ': stopped$' "$work/out")" -eq "$n" ] ||
        { echo "status on $n services printed $(wc -l <"$work/out") lines" >&2; exit 1; }
    cat "$work/time"
}

for n in "${sizes[@]}"; do
    measure "$n" >/dev/null # warm-up: caches, the demo service's first connections
done

declare -A seconds memory
for run in $(seq "$runs"); do
    for n in "${sizes[@]}"; do
        read -r s kib < <(measure "$n")
        seconds[$n]+="$s "
        memory[$n]+="$kib "
        echo "run $run, $n services: $s s, $kib KiB" >&2
    done
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

one=$(median <<<"${seconds[1]}")
echo
echo "| Services | Wall time (s) | Ratio to one service | Target | Peak memory of the tool (MiB) | Target (MiB) |"
echo "|---|---|---|---|---|---|"
for n in "${sizes[@]}"; do
    s=$(median <<<"${seconds[$n]}")
    kib=$(median <<<"${memory[$n]}")
    ratio=$(awk -v a="$s" -v b="$one" 'BEGIN { printf "%.3f", a / b }')
    case $n in
    1) target=- memory_target=- ;;
    1000) target='at most 1.10' memory_target=- ;;
    5000) target='at most 1.25' memory_target='under 32' ;;
    *) target='at most 1.15' memory_target='under 64' ;;
    esac
    mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
    echo "| $n | $s | $ratio | $target | $mib | $memory_target |"
done
echo
echo "Runs: $runs after one warm-up of each size; cores $cores of $(nproc); load average before"\
    "the run: $load_before, after it: $(cut -d' ' -f1-3 /proc/loadavg)."
