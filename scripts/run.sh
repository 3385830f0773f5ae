#!/usr/bin/env bash
# Installs what is missing, builds the client and the demo service, starts the demo service on
# 127.0.0.1:1200 with a fresh password, then the client. Stops the service when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build-run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target gorvath-client gorvath-demo-service

port=1200
password=$(head -c 9 /dev/urandom | base64 | tr -d '/+=' | cut -c1-10)
log=$(mktemp)
"$build/demo/gorvath-demo-service" --port "$port" --password "$password" >"$log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do
    grep -q '^listening on' "$log" && break
    if ! kill -0 "$service" 2>/dev/null; then
        cat "$log" >&2
        echo "The demo service did not start (is port $port taken?)." >&2
        exit 1
    fi
    sleep 0.1
done

echo "Demo service: address 127.0.0.1, port $port, password $password"
echo "(its messages go to $log)"

if [ "$(id -u)" -eq 0 ]; then
    echo "Running as root: the web engine will not start with its sandbox on, so the"
    echo "advertisement pane stays empty. Run as an ordinary user to see it."
fi

# The client looks for lang/ under its working folder: run it from here.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the client on a virtual display (Xvfb)."
    xvfb-run -a -s "-screen 0 1024x768x24" "$build/src/gorvath-client" || true
else
    "$build/src/gorvath-client" || true
fi
