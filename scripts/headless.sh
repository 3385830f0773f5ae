#!/usr/bin/env bash
# Runs the client on a machine without a display: on a virtual display (Xvfb) that a VNC server
# shows on the loopback address only, to be reached through an SSH tunnel, and, where Debian's noVNC is
# installed, in a browser too. A few seconds after the start it saves a screenshot of the
# client's main window. Everything it starts ends when the client ends, or on Ctrl+C, and even
# when this script is killed outright (it runs tied, scripts/tied.sh).
#
#   scripts/headless.sh [--screenshot FILE] [--delay SECONDS] [--ready LOG TEXT] [--user NAME]
#                       -- CLIENT [ARG...]
#
#   --screenshot FILE  where to save the screenshot (PNG); none without it
#   --delay SECONDS    how long after the window appears to take it (default 4)
#   --ready LOG TEXT   rather: 3 seconds after TEXT turns up in LOG (e.g. the pane's page being
#                      served), or after 30 seconds at the latest
#   --user NAME        run as root, start the client as this other user, with a private home of
#                      its own and the display's cookie readable by it alone, in a bare
#                      environment; it must be able to run CLIENT from the working folder
set -euo pipefail

# Every process this script starts, the display and the VNC server included, must end with it.
if [ -z "${GV_TIED:-}" ]; then
    exec "$(dirname "$0")/tied.sh" "$0" "$@"
fi

window_title="Gorvath Varnholt client version"
screenshot=""
delay=4
ready_log=""
ready_text=""
run_user=""

usage() {
    echo "usage: $0 [--screenshot FILE] [--delay SECONDS] [--ready LOG TEXT] [--user NAME]" \
        "-- CLIENT [ARG...]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --screenshot) [ $# -ge 2 ] || usage; screenshot=$2; shift 2 ;;
    --delay) [ $# -ge 2 ] || usage; delay=$2; shift 2 ;;
    --ready) [ $# -ge 3 ] || usage; ready_log=$2; ready_text=$3; shift 3 ;;
    --user) [ $# -ge 2 ] || usage; run_user=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[ $# -gt 0 ] || usage

for tool in Xvfb xauth mcookie x11vnc xdotool import setpriv; do
    if ! command -v "$tool" >/dev/null; then
        echo "headless: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

if [ -n "$run_user" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "headless: --user needs root" >&2
        exit 2
    fi
    if ! run_uid=$(id -u -- "$run_user" 2>/dev/null) || ! run_gid=$(id -g -- "$run_user"); then
        echo "headless: no user $run_user" >&2
        exit 2
    fi
    if [ "$run_uid" -eq 0 ]; then
        echo "headless: --user must name a user other than root" >&2
        exit 2
    fi
    # Its own identity and nothing more: no groups, no capabilities, none to gain.
    as_user=(setpriv "--reuid=$run_uid" "--regid=$run_gid" --clear-groups --inh-caps=-all
        --bounding-set=-all --no-new-privs --)
    if ! "${as_user[@]}" test -x "$1" -a -x . -a -r .; then
        echo "headless: $run_user cannot run $1 from $(pwd)" >&2
        exit 1
    fi
fi

# The display's cookie and the VNC password: readable by this user alone.
work=$(mktemp -d)
# The client's home under --user, its own.
home=""
helpers=()
client=""
client_done=""
stopped=""

# True while the process runs; a child that ended but is not yet waited for counts as ended.
alive() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Waits up to $2 tenths of a second for process $1 to end.
await_end() {
    local tries=$2
    while alive "$1" && [ "$tries" -gt 0 ]; do
        sleep 0.1
        tries=$((tries - 1))
    done
    ! alive "$1"
}

stop_all() {
    [ -z "$stopped" ] || return 0
    stopped=1
    # A second Ctrl+C, or a timeout that signals the process and then its group, must not cut
    # the stopping short: what had not been stopped yet would be left running.
    trap '' INT TERM HUP
    if [ -n "$client" ]; then
        # The client's group holds the pane's program and the web engine's processes too, which
        # may outlive a client that has ended.
        kill -TERM -- "-$client" 2>/dev/null || true
        if [ -z "$client_done" ]; then
            await_end "$client" 50 || kill -KILL -- "-$client" 2>/dev/null || true
            wait "$client" 2>/dev/null || true
        fi
        local tries=50
        while kill -0 -- "-$client" 2>/dev/null && [ "$tries" -gt 0 ]; do
            sleep 0.1
            tries=$((tries - 1))
        done
        if kill -0 -- "-$client" 2>/dev/null; then
            kill -KILL -- "-$client" 2>/dev/null || true
        fi
    fi
    # Last started, first stopped: the display goes last.
    local i pid
    for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do
        pid=${helpers[i]}
        kill -TERM -- "-$pid" 2>/dev/null || true
        await_end "$pid" 50 || kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    # Nothing of the user's runs any more; rm does not follow the links it may have left.
    [ -z "$home" ] || rm -rf "$home"
}
# shellcheck source=stop-on-signals.sh
source "$(dirname "$0")/stop-on-signals.sh"

# The socket numbers (inodes) of whatever listens on TCP port $1, on any address.
listeners() {
    local hex
    hex=$(printf ':%04X' "$1")
    # Column 2 is the local address, column 4 the state (0A is LISTEN), column 10 the inode.
    awk -v port="$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }' \
        /proc/net/tcp /proc/net/tcp6
}

listening() {
    [ -n "$(listeners "$1")" ]
}

# Whether process $1 itself holds a socket listening on TCP port $2. Another program may take a
# port between the moment it is found free and the moment ours listens on it.
holds_listener() {
    local inodes
    inodes=$(listeners "$2")
    [ -n "$inodes" ] || return 1
    # What an open socket leads to has the inode that /proc/net/tcp shows.
    stat -L -c %i "/proc/$1/fd/"* 2>/dev/null | grep -qxF -e "$inodes"
}

# Waits up to 10 seconds for a line matching $2 (a grep pattern) in file $1, and prints it.
await_line() {
    local tries=100
    while [ "$tries" -gt 0 ]; do
        if grep -m1 -e "$2" "$1" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# Every helper runs in a session of its own: Ctrl+C reaches this script alone, which then stops
# them in order, the display last, rather than all at once.

# The virtual display. Xvfb picks a free display number and writes it once it accepts clients;
# it takes clients holding the cookie only.
cookie=$(mcookie)
: >"$work/server-auth"
: >"$work/Xauthority"
xauth -q -f "$work/server-auth" add :0 . "$cookie"
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -auth "$work/server-auth" \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
helpers+=($!)
if ! number=$(await_line "$work/display" '^[0-9][0-9]*$'); then
    cat "$work/xvfb.log" >&2
    echo "headless: the virtual display did not start." >&2
    exit 1
fi
export DISPLAY=":$number" XAUTHORITY="$work/Xauthority" QT_QPA_PLATFORM=xcb
xauth -q add "$DISPLAY" . "$cookie"
unset WAYLAND_DISPLAY
# Without a login session there is no runtime folder; the client's programs would each say so.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi

# The VNC server, on the loopback address only (127.0.0.1; Debian 13's x11vnc takes ::1 as
# well), with a password of its own: anyone else on this machine can reach loopback too.
vnc_password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | cut -c1-8)
printf '%s\n' "$vnc_password" >"$work/vnc-password"
setsid x11vnc -display "$DISPLAY" -auth "$XAUTHORITY" -localhost -no6 -autoport 5900 \
    -forever -shared -passwdfile "rm:$work/vnc-password" >"$work/x11vnc.log" 2>&1 &
helpers+=($!)
if ! vnc_port=$(await_line "$work/x11vnc.log" '^PORT=[0-9]*$'); then
    cat "$work/x11vnc.log" >&2
    echo "headless: the VNC server did not start." >&2
    exit 1
fi
vnc_port=${vnc_port#PORT=}

# noVNC: the same screen in a browser, through websockify, on the loopback address too.
web_port=""
candidate=""
if command -v websockify >/dev/null && [ -f /usr/share/novnc/vnc.html ]; then
    # The first free port from 6080 on; none free among a hundred, no page.
    for free in $(seq 6080 6179); do
        if ! listening "$free"; then
            candidate=$free
            break
        fi
    done
fi
if [ -n "$candidate" ]; then
    setsid websockify --web /usr/share/novnc "127.0.0.1:$candidate" "127.0.0.1:$vnc_port" \
        >"$work/websockify.log" 2>&1 &
    helpers+=($!)
    # Ten seconds, however busy the machine.
    deadline=$((SECONDS + 10))
    while [ "$SECONDS" -lt "$deadline" ] && alive "${helpers[-1]}"; do
        if holds_listener "${helpers[-1]}" "$candidate"; then
            web_port=$candidate
            break
        fi
        sleep 0.1
    done
    if [ -z "$web_port" ]; then
        if listening "$candidate"; then
            why="another program listens there"
        elif alive "${helpers[-1]}"; then
            why="websockify did not listen in time"
        else
            why="websockify ended: $(tail -n 1 "$work/websockify.log")"
        fi
        # Should it take the port after all, it would serve a page that nobody was told of.
        kill -TERM -- "-${helpers[-1]}" 2>/dev/null || true
        echo "headless: no noVNC page on port $candidate: $why" >&2
    fi
fi

echo "No display: the client runs on a virtual display ($DISPLAY), shown by a VNC server on"
echo "the loopback address only, port $vnc_port (VNC password: $vnc_password). From another machine:"
echo "  ssh -L 5900:127.0.0.1:$vnc_port $(id -un)@$(hostname)    then a VNC viewer on localhost:5900"
if [ -n "$web_port" ]; then
    echo "In a browser (noVNC): http://127.0.0.1:$web_port/vnc.html?autoconnect=1&resize=scale"
    echo "  (from another machine, add -L $web_port:127.0.0.1:$web_port to the ssh command)"
fi
echo "Close the client, or press Ctrl+C here, to stop it all."

# Its session is also a process group, so that stopping it reaches every process it started.
if [ -n "$run_user" ]; then
    # The web engine's sandbox works for a user other than root only. What the client and the
    # engine keep (preferences, profile, cache, runtime files, the cookie) goes in a home of its
    # own, made ready before it is handed over, so that nothing in it can be swapped for a link
    # while root writes there.
    home=$(mktemp -d)
    mkdir -m 700 "$home/.config" "$home/.cache" "$home/.local" "$home/runtime"
    (umask 077 && : >"$home/.Xauthority" &&
        xauth -q -f "$home/.Xauthority" add "$DISPLAY" . "$cookie")
    chown -h "$run_uid:$run_gid" "$home/.config" "$home/.cache" "$home/.local" "$home/runtime" \
        "$home/.Xauthority"
    chown "$run_uid:$run_gid" "$home"
    # A bare environment: root's own may hold what the user should not see.
    client_env=(HOME="$home" USER="$run_user" LOGNAME="$run_user" PATH=/usr/local/bin:/usr/bin:/bin
        DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority" QT_QPA_PLATFORM=xcb
        XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
        XDG_DATA_HOME="$home/.local" XDG_RUNTIME_DIR="$home/runtime")
    # The sanitizers' settings too: a sanitizer build's checks stay as its tests set them.
    for name in LANG LANGUAGE LC_ALL LC_CTYPE LC_MESSAGES TZ ASAN_OPTIONS LSAN_OPTIONS \
        UBSAN_OPTIONS; do
        [ -z "${!name:-}" ] || client_env+=("$name=${!name}")
    done
    setsid "${as_user[@]}" env -i "${client_env[@]}" "$@" &
else
    setsid "$@" &
fi
client=$!

# The main window alone, once drawn: found by its title, taken from the display.
if [ -n "$screenshot" ]; then
    window=""
    for _ in $(seq 300); do
        alive "$client" || break
        window=$(xdotool search --onlyvisible --name "^$window_title" 2>/dev/null | head -n1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -n "$window" ]; then
        if [ -n "$ready_log" ]; then
            for _ in $(seq 300); do
                grep -qF -e "$ready_text" "$ready_log" 2>/dev/null && break
                alive "$client" || break
                sleep 0.1
            done
            sleep 3
        else
            sleep "$delay"
        fi
        if alive "$client" && import -window "$window" "$screenshot" 2>"$work/import.log"; then
            echo "Screenshot of the main window: $(realpath "$screenshot")"
        else
            echo "headless: no screenshot: $(cat "$work/import.log")" >&2
        fi
    else
        echo "headless: no screenshot: the client's window did not appear." >&2
    fi
fi

status=0
wait "$client" || status=$?
client_done=1
exit "$status"
