#!/usr/bin/env bash
# The Cockpit page on a thousand services, in Debian's Chromium against a real cockpit-ws, at the
# protocol's real delays (bench.py says what is measured). Everything (cockpit-ws, the bridge,
# the tool, Chromium, the scripted service) runs on two cores alone (BENCH_CORES, 0 and 1 by
# default), so that the figures are those of a 2-core machine. Needs root, as the page's tests
# do: it runs in namespaces of its own (tests/cockpit/run_in_namespace.sh).
#   bench/cockpit/run.sh [SERVICES [ROUNDS]]      (default 1000 and 20)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BENCH_BUILD:-build-bench-ctl}
cores=${BENCH_CORES:-0,1}
if [ ! -x "$build/src/ctl/gorvath-ctl" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target gorvath-ctl >/dev/null
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
PYTHONDONTWRITEBYTECODE=1 taskset -c "$cores" tests/cockpit/run_in_namespace.sh /usr/bin/python3 \
    bench/cockpit/bench.py "$PWD/$build/src/ctl/gorvath-ctl" "$PWD/cockpit" "${1:-1000}" "${2:-20}" |
    grep -v -e '^cockpit-protocol-Message' -e '^cockpit-bridge-Message' -e 'unusable locale'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
