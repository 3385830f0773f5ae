#!/usr/bin/env bash
# The client in a Wayland session that offers X11 too (XWayland), with the real client on a
# headless Wayland compositor of its own: left to itself, the client's window goes to the X
# display, and the advertisement pane's window is embedded in it there; a platform the user
# chose is kept, and where that is X11, the pane goes there too, also to an X display named
# by argument only.
#
#   wayland_test.sh CLIENT LANGUAGE_FOLDER
set -euo pipefail

client=$(realpath "$1")
languages=$(realpath "$2")
title="Gorvath Varnholt client version"

for tool in weston Xwayland xdotool xwininfo qtpaths6; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
        exit 77
    fi
done
platforms="$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms"
if ! ls "$platforms"/libqwayland-*.so >/dev/null 2>&1; then
    echo "SKIP: Qt's Wayland platform is missing (scripts/install-deps.sh installs it)"
    exit 77
fi

work=$(mktemp -d)
compositor=""
started=()
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The processes whose parent is $1.
children() {
    local stat fields pid
    for stat in /proc/[0-9]*/stat; do
        fields=$(cat "$stat" 2>/dev/null) || continue
        fields=${fields##*) }
        read -r _ fields _ <<<"$fields"
        if [ "$fields" = "$1" ]; then
            pid=${stat#/proc/}
            echo "${pid%/stat}"
        fi
    done
}

gone() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

# Asks each process to end, and ends it after 10 s if it has not.
stop() {
    local pid deadline
    for pid in "$@"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    deadline=$((SECONDS + 10))
    for pid in "$@"; do
        while ! gone "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.2
        done
        gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    [ -z "$compositor" ] || stop "$compositor"
    rm -rf "$work"
}
trap cleanup EXIT

# Runs `$@` until it succeeds, for at most $1 seconds.
within() {
    local seconds=$1 deadline
    shift
    deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# A private runtime folder: the compositor's socket lives there, and nothing of a desktop
# session this may run inside is touched.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE
# An X server makes the folder of the machine's X sockets when it is missing (a fresh /tmp, as
# in a root made for tests); the compositor's Xwayland does not, and fails without it. Another
# server may make it at the same moment.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || [ -d /tmp/.X11-unix ]
socket=gv-wayland-test
weston --backend=headless-backend.so --xwayland --socket="$socket" --idle-time=0 --no-config \
    --log="$work/weston.log" >"$work/weston.out" 2>&1 &
compositor=$!
# XWayland itself starts on the first X client; the display's name is known at once.
display_known() { grep -q "xserver listening on display :" "$work/weston.log" 2>/dev/null; }
if ! within 20 display_known; then
    echo "FAIL: the compositor did not offer an X display"
    cat "$work/weston.log" "$work/weston.out" 2>/dev/null || true
    exit 1
fi
x_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
echo "Wayland display $socket, X display $x_display"

mkdir -p "$work/folder"
cp -r "$languages" "$work/folder/lang"
session=(XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$socket" DISPLAY="$x_display")

# None, rather than a failure, when xdotool fails: a window that goes while it searches makes it.
main_window_on_x() {
    DISPLAY=$x_display xdotool search --all --pid "$1" --name "^$title\$" 2>/dev/null | head -n 1 ||
        true
}

# Sets `window` to the main window of process $1 on the X display, when it has one there.
find_main_window_on_x() {
    window=$(main_window_on_x "$1")
    [ -n "$window" ]
}

# Whether X window $1 lies inside X window $2.
inside() {
    local window=$1 parent
    while :; do
        parent=$(DISPLAY=$x_display xwininfo -children -id "$window" 2>/dev/null |
            sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        # The root window's parent is none (0).
        [ -n "$parent" ] && [ $((parent)) -ne 0 ] || return 1
        [ $((parent)) -eq $(($2)) ] && return 0
        window=$parent
    done
}

pane_embedded() {
    local pane window
    for pane in $(children "$1"); do
        for window in $(DISPLAY=$x_display xdotool search --pid "$pane" 2>/dev/null); do
            inside "$window" "$2" && return 0
        done
    done
    return 1
}

# libwayland writes an object as "xdg_toplevel@25" up to 1.22 (Debian 12), "xdg_toplevel#25" from
# 1.23 (Debian 13).
title_set_over_wayland() {
    grep -qs "xdg_toplevel[@#][0-9]*\.set_title(\"$title\")" "$1"
}

# Case: name, extra environment (space-separated), arguments, where the window must go.
run_case() {
    local name=$1 extra=$2 arguments=$3 expected=$4 pid window output
    output=$work/$name.out
    # The protocol log of the client's Wayland connection shows a window made there.
    # shellcheck disable=SC2086
    (cd "$work/folder" && exec env "${session[@]}" WAYLAND_DEBUG=client $extra \
        "$client" $arguments >"$output" 2>&1) &
    pid=$!
    started+=("$pid")
    case $expected in
    x11)
        if ! within 60 find_main_window_on_x "$pid"; then
            fail "$name: no main window on the X display"
        else
            within 90 pane_embedded "$pid" "$window" ||
                fail "$name: the pane's window is not embedded in the main window"
        fi
        ! title_set_over_wayland "$output" || fail "$name: the main window went to Wayland"
        ;;
    wayland)
        within 60 title_set_over_wayland "$output" ||
            fail "$name: the main window did not go to Wayland"
        [ -z "$(main_window_on_x "$pid")" ] || fail "$name: the main window went to X11"
        ;;
    esac
    if gone "$pid"; then
        fail "$name: the client ended early"
        grep -v '^\[' "$output" | tail -n 20 || true
    fi
    # The pane ends with its input, when the client is gone.
    local panes pane
    panes=$(children "$pid")
    for pane in $panes; do
        started+=("$pane")
    done
    stop "$pid"
    for pane in $panes; do
        within 20 gone "$pane" || fail "$name: the pane outlived the client"
    done
    echo "$name: done"
}

run_case session-with-xwayland "" "" x11
run_case platform-chosen-in-the-environment "QT_QPA_PLATFORM=wayland" "" wayland
run_case platform-chosen-by-argument "" "-platform wayland" wayland
run_case x11-chosen-by-argument "" "-platform xcb" x11
# An X display named by argument, with none in the environment: the window goes there, and
# the pane with it.
run_case x11-display-chosen-by-argument "DISPLAY=" "-display $x_display" x11
run_case x11-and-its-display-chosen-by-argument "DISPLAY=" "-platform xcb --display $x_display" x11

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS"
