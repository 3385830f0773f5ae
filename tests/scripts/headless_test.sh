#!/usr/bin/env bash
# The run script's handling of a machine without a display (scripts/headless.sh), with the real
# client: the VNC server listens on the loopback address only and answers, the screenshot is a
# PNG of the main window alone, and once the user closes the client (File > Quit), or presses
# Ctrl+C (twice), nothing that the script started is left running.
#
#   headless_test.sh HEADLESS_SCRIPT CLIENT
set -euo pipefail

headless=$1
client=$(realpath "$2")
unset DISPLAY WAYLAND_DISPLAY

work=$(mktemp -d)
# Every process the script starts inherits this variable, and nothing else here carries it:
# what still carries it afterwards was left running.
mark="GV_HEADLESS_TEST_MARK=$$-$RANDOM"
runner=""
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

marked() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        if grep -qzxF -e "$mark" "$environ" 2>/dev/null; then
            echo "$pid"
        fi
    done
}

alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Ends whatever a failed case left behind, by process id, so that the next case starts clean.
sweep() {
    local pid
    for pid in $(marked); do
        kill -KILL "$pid" 2>/dev/null || true
    done
}
trap 'sweep; rm -rf "$work"' EXIT

# Whether a TCP port listens on 127.0.0.1 and on no other address but the IPv6 loopback ::1
# (Debian 13's x11vnc listens there too, whatever it is told).
listens_on_loopback_only() {
    local hex
    hex=$(printf '%04X' "$1")
    # Column 2 is the local address, column 4 the state; 0A is LISTEN.
    awk -v port=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { print $2 }' \
        /proc/net/tcp /proc/net/tcp6 >"$work/listeners"
    grep -qxF "0100007F:$hex" "$work/listeners" &&
        ! grep -qvxF -e "0100007F:$hex" -e "00000000000000000000000001000000:$hex" "$work/listeners"
}

# The first line that a TCP server on 127.0.0.1 port $1 sends back after $2 (may be empty).
first_line() (
    line=""
    exec 3<>"/dev/tcp/127.0.0.1/$1"
    [ -z "$2" ] || printf '%b' "$2" >&3
    read -r -t 5 line <&3 || true
    printf '%s\n' "${line%$'\r'}"
)

command_lines() {
    local pid
    for pid in "$@"; do
        printf '%s: %s; ' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}

# The width and height of a PNG file, from its header.
png_size() {
    local bytes
    bytes=$(od -An -tx1 -N24 "$1" | tr -d ' \n')
    [ "${bytes:0:16}" = 89504e470d0a1a0a ] || return 1
    echo "$((16#${bytes:32:8})) $((16#${bytes:40:8}))"
}

# Closes the client as its user would: File > Quit, from the keyboard, on its own display.
quit_from_menu() {
    local pid environ display="" xauthority="" window
    for pid in $(marked); do
        [ "$(readlink "/proc/$pid/exe")" = "$client" ] || continue
        environ=$(tr '\0' '\n' <"/proc/$pid/environ")
        display=$(sed -n 's/^DISPLAY=//p' <<<"$environ")
        xauthority=$(sed -n 's/^XAUTHORITY=//p' <<<"$environ")
    done
    [ -n "$display" ] || return 1
    export DISPLAY=$display XAUTHORITY=$xauthority
    window=$(xdotool search --onlyvisible --name "^Gorvath Varnholt client version" | head -n1)
    [ -n "$window" ] || return 1
    timeout 10 xdotool windowfocus --sync "$window"
    xdotool key alt+f
    sleep 0.5
    xdotool key q
    unset DISPLAY XAUTHORITY
}

run_case() {
    local way=$1 expected_status=$2 out="$work/$1.out" shot="$work/$1.png"
    local size vnc_port web_port status
    echo "--- stopped by: $way"
    # A background job of a script starts with SIGINT ignored, which no trap could undo; a
    # terminal's foreground job has it as usual.
    env --default-signal=INT "$mark" setsid "$headless" --screenshot "$shot" --delay 2 -- "$client" >"$out" 2>&1 &
    runner=$!

    for _ in $(seq 900); do
        grep -q '^Screenshot of the main window: ' "$out" && break
        alive "$runner" || break
        sleep 0.1
    done
    if ! grep -qxF "Screenshot of the main window: $shot" "$out"; then
        fail "$way: no screenshot announced"
        cat "$out"
    elif ! size=$(png_size "$shot"); then
        fail "$way: $shot is not a PNG"
    else
        read -r width height <<<"$size"
        # The window is about 650 x 640; the virtual screen is 1024 x 768.
        if [ "$width" -lt 600 ] || [ "$width" -ge 1024 ] || [ "$height" -lt 400 ] ||
            [ "$height" -ge 768 ]; then
            fail "$way: the screenshot is $width x $height, not the main window alone"
        fi
    fi

    vnc_port=$(sed -n 's/^127\.0\.0\.1 port \([0-9]*\) only.*/\1/p' "$out")
    if [ -z "$vnc_port" ]; then
        fail "$way: no VNC port announced"
    else
        listens_on_loopback_only "$vnc_port" ||
            fail "$way: VNC port $vnc_port listens on: $(tr '\n' ' ' <"$work/listeners")"
        grep -q "ssh -L 5900:127.0.0.1:$vnc_port " "$out" || fail "$way: no SSH tunnel line"
        [[ "$(first_line "$vnc_port" "")" == "RFB "* ]] ||
            fail "$way: no VNC server answers on port $vnc_port"
    fi
    web_port=$(sed -n 's|^In a browser (noVNC): http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$out")
    # Offered whenever noVNC is installed, as scripts/install-deps.sh does.
    if [ -z "$web_port" ] && command -v websockify >/dev/null &&
        [ -f /usr/share/novnc/vnc.html ]; then
        fail "$way: no noVNC page offered"
    fi
    if [ -n "$web_port" ]; then
        listens_on_loopback_only "$web_port" || fail "$way: noVNC listens beyond 127.0.0.1"
        [[ "$(first_line "$web_port" 'GET /vnc.html HTTP/1.0\r\n\r\n')" == *" 200 "* ]] ||
            fail "$way: the noVNC page does not load"
    fi

    case "$way" in
    "Ctrl+C")
        # What a terminal does: SIGINT to its foreground process group. Pressed twice, the way
        # an impatient user does (and `timeout -s INT` too): the second one comes while the
        # script is stopping what it started.
        kill -INT -- "-$runner"
        sleep 0.3
        kill -INT -- "-$runner" 2>/dev/null || true
        ;;
    "File > Quit")
        quit_from_menu || fail "$way: the client's window was not found"
        ;;
    esac
    for _ in $(seq 300); do
        alive "$runner" || break
        sleep 0.1
    done
    if alive "$runner"; then
        fail "$way: the script is still running"
        kill -KILL -- "-$runner" 2>/dev/null || true
    fi
    status=0
    wait "$runner" || status=$?

    # The web engine's processes may take a moment after the script has ended.
    for _ in $(seq 50); do
        [ -z "$(marked)" ] && break
        sleep 0.1
    done
    local left
    left=$(marked)
    if [ -n "$left" ]; then
        # shellcheck disable=SC2086
        fail "$way: left running: $(command_lines $left)"
        sweep
    fi
    [ "$status" -eq "$expected_status" ] ||
        fail "$way: the script ended with status $status, not $expected_status"
}

# Ended by SIGINT, the script ends the same way, so that the run script stops too.
run_case "Ctrl+C" 130
run_case "File > Quit" 0

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "headless run: every check passed"
