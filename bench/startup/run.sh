#!/usr/bin/env bash
# Start-up time and memory of the client, side by side with floors built in the same run:
#   bare window   a bare Qt window of the client's size with a menu bar;
#   engine ready  the same window, linking the web engine and sharing OpenGL contexts as the
#                 engine requires before the application object exists, but with no web view;
#   bare web view the same window with a bare web view loading the same page at once.
# The client runs its web view in a second process, gorvath-advert-pane, started after the
# window's first paint; its tree (and so its memory) holds that process and the web engine's
# helpers.
# Each program runs on a virtual display (Xvfb) with a loopback HTTP server for /pub.html.
# Measured from the moment it is started: the main window being mapped (the X server's
# MapNotify), the first request for /pub.html, and the PSS of the whole process tree (the web
# engine's helpers included) after SETTLE seconds. Medians over RUNS runs, after one warm-up
# run of each program.
#
#   bench/startup/run.sh [RUNS]        (default 7; SETTLE=8 by default)
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=${1:-7}
settle=${SETTLE:-8}
port=${BENCH_PORT:-18431}
build=${BENCH_BUILD:-build-bench-startup}

if [ -z "${GV_BENCH_INSIDE_XVFB:-}" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_TESTS=OFF \
        -DGV_BUILD_BENCHMARKS=ON -DADVERT_URL="http://127.0.0.1:$port/pub.html" >/dev/null
    cmake --build "$build" -j"$(nproc)" \
        --target gorvath-client gorvath-advert-pane bench_bare_window bench_bare_webview \
        startup_probe >/dev/null
    GV_BENCH_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r lang "$work/lang"
export XDG_CONFIG_HOME="$work/config"
# The web engine refuses to run as root with its sandbox; the product keeps it on, so a
# measurement as root turns it off for every program alike (the client's pane inherits it).
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

page="http://127.0.0.1:$port/pub.html"
title="Gorvath Varnholt client version"
root=$(pwd)
declare -A command=(
    [window]="$root/$build/bench/startup/bench_bare_window"
    [ready]="$root/$build/bench/startup/bench_bare_webview"
    [webview]="$root/$build/bench/startup/bench_bare_webview $page"
    [client]="$root/$build/src/gorvath-client"
)
order=(window ready webview client)

measure() { # name -> "map_ms=.. request_ms=.. pss_kb=.. maps=.. own_pss=.. own_private=.."
    rm -rf "$XDG_CONFIG_HOME"
    # shellcheck disable=SC2086 # the command line is split on purpose
    (cd "$work" && "$root/$build/bench/startup/startup_probe" --port "$port" --title "$title" \
        --settle "$settle" -- ${command[$1]}) || true
}

for name in "${order[@]}"; do
    measure "$name" >/dev/null # warm-up: file caches, font caches
done

declare -A results
for run in $(seq "$runs"); do
    for name in "${order[@]}"; do
        line=$(measure "$name")
        results[$name]+="$line"$'\n'
        echo "run $run $name: $line" >&2
    done
done

median() { # name field -> median of that field over the runs
    printf '%s' "${results[$1]}" | sed -n "s/.*$2=\([-0-9]*\).*/\1/p" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a >= 0) printf "%.2f", a / b; else print "-" }'; }

most() { # name field -> largest value of that field over the runs
    printf '%s' "${results[$1]}" | sed -n "s/.*$2=\([-0-9]*\).*/\1/p" | sort -n | tail -1
}

for name in "${order[@]}"; do
    declare "maps_$name=$(most "$name" maps)"
    declare "map_$name=$(median "$name" map_ms)"
    declare "req_$name=$(median "$name" request_ms)"
    declare "pss_$name=$(median "$name" pss_kb)"
    declare "own_$name=$(median "$name" own_pss)"
    declare "private_$name=$(median "$name" own_private)"
done
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

cat <<EOF
| Program | Window mapped (ms) | First request for /pub.html (ms) | PSS of the process tree after ${settle} s (MiB) | of which the window's process (MiB) | private memory of the window's process (MiB) | Times mapped per run (most) |
|---|---|---|---|---|---|---|
| bare window (floor) | $map_window | - | $(mib "$pss_window") | $(mib "$own_window") | $(mib "$private_window") | $maps_window |
| bare window, web engine ready, no view | $map_ready | - | $(mib "$pss_ready") | $(mib "$own_ready") | $(mib "$private_ready") | $maps_ready |
| bare web view (floor) | $map_webview | $req_webview | $(mib "$pss_webview") | $(mib "$own_webview") | $(mib "$private_webview") | $maps_webview |
| gorvath-client | $map_client | $req_client | $(mib "$pss_client") | $(mib "$own_client") | $(mib "$private_client") | $maps_client |

Medians of $runs runs on $(nproc) cores, $(date -u +%Y-%m-%d).

| Ratio | Value | Target |
|---|---|---|
| client window mapped / bare window | $(ratio "$map_client" "$map_window") | at most 1.3 |
| client window mapped / bare window with the web engine ready | $(ratio "$map_client" "$map_ready") | none |
| client PSS / bare web view PSS | $(ratio "$pss_client" "$pss_webview") | at most 1.1 |
| client first request / bare web view first request | $(ratio "$req_client" "$req_webview") | none |
EOF
