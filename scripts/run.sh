#!/usr/bin/env bash
# Installs what is missing, builds the client and the demo service, starts the demo service on
# 127.0.0.1:1200 with a fresh password and its advertisement page on 127.0.0.1:1280, then the
# client, built to show that page in its pane. Without a display the client runs on a virtual
# display shown over VNC (scripts/headless.sh). Stops everything when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."

headless=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi
scripts/install-deps.sh

port=1200
advert_port=1280
# Only this build points the pane at the demo page; the product's address stays its own.
build=build-run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_TESTS=OFF \
    -DADVERT_URL="http://127.0.0.1:$advert_port/pub.html" >/dev/null
cmake --build "$build" -j"$(nproc)" --target gorvath-client gorvath-demo-service

password=$(head -c 9 /dev/urandom | base64 | tr -d '/+=' | cut -c1-10)
log=$(mktemp)
"$build/demo/gorvath-demo-service" --port "$port" --advert-port "$advert_port" \
    --password "$password" >"$log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do
    grep -q '^listening on' "$log" && break
    if ! kill -0 "$service" 2>/dev/null; then
        cat "$log" >&2
        echo "The demo service did not start (is port $port or $advert_port taken?)." >&2
        exit 1
    fi
    sleep 0.1
done

echo "Demo service: address 127.0.0.1, port $port, password $password"
echo "(its messages go to $log)"

client=("$build/src/gorvath-client")
if [ "$(id -u)" -eq 0 ]; then
    # The web engine refuses to run as root with its sandbox on. The page is this machine's own
    # demo page, so this run, and only it, goes without; the installed client never does.
    echo "Running as root: the pane shows the demo page with the web engine's sandbox off."
    client=(env QTWEBENGINE_DISABLE_SANDBOX=1 "${client[@]}")
fi

# The client looks for lang/ under its working folder: run it from here.
if [ -n "$headless" ]; then
    scripts/headless.sh --screenshot "$build/window.png" --ready "$log" " http GET /pub.html " \
        -- "${client[@]}" || true
else
    "${client[@]}" || true
fi
