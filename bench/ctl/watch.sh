#!/usr/bin/env bash
# gorvath-ctl watch --interval 10 on 1000 services for 20 rounds, against the demo service on
# loopback, the two of them on cores 0 and 1 (taskset). The targets: no processor time between
# rounds, and resident memory growing by less than 1 MiB from round 2 to round 20.
#
# Each round ends when the tool replaces its metrics file (--textfile): a new file, renamed over
# the old one. The round began gorvath_run_duration_seconds before that file was written, so the
# next one begins an interval after. Between the two the tool is read from /proc: its processor
# time (utime + stime of /proc/PID/stat, in clock ticks, every thread's) and the context switches
# of every thread (/proc/PID/task/*/status), which count each time one of them woke at all, from
# 0.2 s after the round's end to 0.2 s before the next round's start; its resident memory (VmRSS)
# 0.2 s after each round's end.
#
#   bench/ctl/watch.sh [ROUNDS] [SERVICES]        (default 20 and 1000)
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=${1:-20}
count=${2:-1000}
interval=10
cores=${BENCH_CORES:-0,1}
build=${BENCH_BUILD:-build-bench-ctl}
margin=0.2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target gorvath-ctl gorvath-demo-service >/dev/null
tool=$build/src/ctl/gorvath-ctl

# shellcheck source=bench/ctl/demo_service.sh
source bench/ctl/demo_service.sh
work=$(mktemp -d)
watch_pid=
cleanup() {
    [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
    stop_demo_service
    rm -rf "$work"
}
trap cleanup EXIT

start_demo_service "$build" "$work" "$count" taskset -c "$cores"
for ((i = 0; i < count; i++)); do
    echo "s$i=127.0.0.1:$demo_port"
done >"$work/services"
mkdir "$work/metrics"
metrics=$work/metrics/gorvath.prom

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
taskset -c "$cores" "$tool" watch --interval "$interval" -f "$work/services" --jobs "$count" \
    --password-file "$work/password" --textfile "$metrics" >"$work/out" 2>"$work/err" &
watch_pid=$!

now() { date +%s.%N; }
# "ticks switches rss_kib" of the tool, every thread's.
sample() {
    local stat ticks switches rss
    stat=$(cat "/proc/$watch_pid/stat")
    # The fields after the program's name, which ends at the last ")": utime is the 12th.
    ticks=$(awk '{ print $12 + $13 }' <<<"${stat##*) }")
    switches=$(cat /proc/"$watch_pid"/task/*/status |
        awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }')
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$watch_pid/status")
    echo "$ticks $switches $rss"
}
sleep_until() { # wall time
    local wait
    wait=$(awk -v t="$1" -v n="$(now)" 'BEGIN { d = t - n; printf "%.3f\n", (d > 0) ? d : 0 }')
    sleep "$wait"
}
# Waits for the metrics file to be replaced after `inode`; prints "inode mtime".
next_file() {
    local inode=$1 current deadline
    deadline=$(awk -v n="$(now)" 'BEGIN { printf "%.3f\n", n + 60 }')
    while :; do
        current=$(stat -c '%i %.9Y' "$metrics" 2>/dev/null || true)
        if [ -n "$current" ] && [ "${current%% *}" != "$inode" ]; then
            echo "$current"
            return
        fi
        if awk -v d="$deadline" -v n="$(now)" 'BEGIN { exit !(n > d) }'; then
            echo "no round ended within 60 s; the tool said:" >&2
            head -5 "$work/err" >&2
            exit 1
        fi
        sleep 0.01
    done
}

inode=none
declare -a durations rss_after gap_ticks gap_switches round_ticks
previous_ticks=
echo "| Round | Round's time (s) | Processor time in the round (ms) | Processor time until the next (ms) | Wake-ups until the next | Resident memory after it (KiB) |" >"$work/table"
echo "|---|---|---|---|---|---|" >>"$work/table"
for ((round = 1; round <= rounds; round++)); do
    read -r inode written < <(next_file "$inode")
    duration=$(awk '/^gorvath_run_duration_seconds / { print $2 }' "$metrics")
    sleep_until "$(awk -v w="$written" -v m="$margin" 'BEGIN { printf "%.3f\n", w + m }')"
    read -r ticks switches rss < <(sample)
    durations[round]=$duration
    rss_after[round]=$rss
    round_ticks[round]=$((ticks - ${previous_ticks:-0}))
    if ((round < rounds)); then
        # The next round's start, less the margin.
        sleep_until "$(awk -v w="$written" -v d="$duration" -v i="$interval" -v m="$margin" \
            'BEGIN { printf "%.3f\n", w - d + i - m }')"
        read -r ticks_later switches_later _ < <(sample)
        gap_ticks[round]=$((ticks_later - ticks))
        gap_switches[round]=$((switches_later - switches))
        previous_ticks=$ticks_later
    else
        gap_ticks[round]=-
        gap_switches[round]=-
    fi
    if [ "${gap_ticks[round]}" = - ]; then
        gap_ms=- # after the last round, nothing is measured
    else
        gap_ms=$((gap_ticks[round] * 10))
    fi
    echo "| $round | $duration | $((round_ticks[round] * 10)) | $gap_ms | ${gap_switches[round]} | $rss |" >>"$work/table"
    echo "round $round: $duration s, ${rss} KiB, until the next: $gap_ms ms, ${gap_switches[round]} wake-ups" >&2
done

kill -TERM "$watch_pid"
status=0
wait "$watch_pid" || status=$?
watch_pid=
[ "$status" -eq 0 ] || { echo "watch ended with exit status $status" >&2; exit 1; }
lines=$(wc -l <"$work/out")
stopped=$(grep -c ': stopped$' "$work/out" || true)
[ "$lines" -eq "$count" ] && [ "$stopped" -eq "$count" ] ||
    { echo "watch printed $lines lines, $stopped of them stopped; $count wanted" >&2; exit 1; }

cat "$work/table"
most_ticks=0
all_switches=0
for ((round = 1; round < rounds; round++)); do
    ((gap_ticks[round] > most_ticks)) && most_ticks=${gap_ticks[round]}
    all_switches=$((all_switches + gap_switches[round]))
done
growth=$((rss_after[rounds] - rss_after[2]))
echo
echo "Processor time between rounds: at most $((most_ticks * 10)) ms (target: 0);" \
    "wake-ups between rounds: $all_switches in all."
echo "Resident memory: ${rss_after[2]} KiB after round 2, ${rss_after[rounds]} KiB after round" \
    "$rounds: $growth KiB more (target: under 1024)."
echo "The first round printed $lines lines, the later ones none; exit status $status after SIGTERM."
echo "$count services, $rounds rounds of $interval s, on cores $cores; $(nproc) cores; load" \
    "average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)."
