#!/usr/bin/env bash
# Runs the client on a machine without a display: on a virtual display (Xvfb) that a VNC server
# shows on the loopback address only, to be reached through an SSH tunnel, and, where Debian's noVNC is
# installed, in a browser too. A few seconds after the start it saves a screenshot of the
# client's main window. Everything it starts ends when the client ends, or on Ctrl+C, and even
# when this script is killed outright (it runs tied, scripts/tied.sh).
#
#   scripts/headless.sh [--screenshot FILE] [--delay SECONDS] [--ready LOG TEXT] [--fresh-user]
#                       -- CLIENT [ARG...]
#
#   --screenshot FILE  where to save the screenshot (PNG); none without it
#   --delay SECONDS    how long after the window appears to take it (default 4)
#   --ready LOG TEXT   rather: 3 seconds after TEXT turns up in LOG (e.g. the pane's page being
#                      served), or after 30 seconds at the latest
#   --fresh-user       run as root, start the client as a user id of its own that nothing else
#                      on the machine uses, chosen afresh for this run (scripts/fresh-ids.sh; no
#                      account is made for it), with a private home and the display's cookie
#                      readable by it alone, in a bare environment; it must be able to run CLIENT
#                      from the working folder
#
# Run as root, the script starts the virtual display, the VNC server and noVNC as another such
# user id, and takes the screenshot as that one too: none of them needs root. Only they and the
# client can read the display's cookie. Root writes the screenshot, in a folder of root's alone,
# without following a link left in its place (scripts/root-only-folders.sh).
set -euo pipefail

# Chosen outside the PID namespace, where this script sees every process of the machine: the
# display's user id, then the client's. A script that ties itself picks them before it does so.
if [ "$(id -u)" -eq 0 ] && [ -z "${GV_FRESH_IDS:-}" ]; then
    GV_FRESH_IDS=$("$(dirname "$0")/fresh-ids.sh" 2 | tr '\n' ' ')
    export GV_FRESH_IDS
fi

# Every process this script starts, the display and the VNC server included, must end with it.
if [ -z "${GV_TIED:-}" ]; then
    exec "$(dirname "$0")/tied.sh" "$0" "$@"
fi

window_title="Gorvath Varnholt client version"
screenshot=""
delay=4
ready_log=""
ready_text=""
fresh_user=""

usage() {
    echo "usage: $0 [--screenshot FILE] [--delay SECONDS] [--ready LOG TEXT] [--fresh-user]" \
        "-- CLIENT [ARG...]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --screenshot) [ $# -ge 2 ] || usage; screenshot=$2; shift 2 ;;
    --delay) [ $# -ge 2 ] || usage; delay=$2; shift 2 ;;
    --ready) [ $# -ge 3 ] || usage; ready_log=$2; ready_text=$3; shift 3 ;;
    --fresh-user) fresh_user=1; shift ;;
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

# shellcheck source=root-only-folders.sh
source "$(dirname "$0")/root-only-folders.sh"
if [ -n "$screenshot" ]; then
    # The folder as it is now, whatever a link on the way leads to later.
    folder=$(realpath -e -- "$(dirname -- "$screenshot")") || {
        echo "headless: no folder for the screenshot $screenshot" >&2
        exit 2
    }
    require_root_only "writes the screenshot" "$folder"
    screenshot=$folder/$(basename -- "$screenshot")
fi

# How the display's programs run: as root, under a user id of their own, with no groups, no
# capabilities, none to gain, and a bare environment but for the programs' PATH (root's own may
# hold what they should not see); as another user, as that user.
as_display=(env)
if [ "$(id -u)" -eq 0 ]; then
    read -r display_id client_id _ <<<"${GV_FRESH_IDS:-}"
    if ! [[ ${display_id:-} =~ ^[1-9][0-9]*$ && ${client_id:-} =~ ^[1-9][0-9]*$ ]] ||
        [ "$display_id" = "$client_id" ]; then
        echo "headless: GV_FRESH_IDS must hold two different user ids (scripts/fresh-ids.sh 2)" >&2
        exit 2
    fi
    as_display=(setpriv "--reuid=$display_id" "--regid=$display_id" --clear-groups --inh-caps=-all
        --bounding-set=-all --no-new-privs -- env -i PATH="$PATH")
    if [ -n "$fresh_user" ]; then
        as_user=(setpriv "--reuid=$client_id" "--regid=$client_id" --clear-groups --inh-caps=-all
            --bounding-set=-all --no-new-privs --)
        if ! "${as_user[@]}" test -x "$1" -a -x . -a -r .; then
            echo "headless: user id $client_id cannot run $1 from $(pwd)" >&2
            exit 1
        fi
    fi
elif [ -n "$fresh_user" ]; then
    echo "headless: --fresh-user needs root" >&2
    exit 2
fi
unset GV_FRESH_IDS

# The display's cookie: readable by this user alone.
work=$(mktemp -d)
# The display's programs' own files: their cookies, the VNC password.
xdir=""
# The client's home under --fresh-user, its own.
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
    [ -z "$xdir" ] || rm -rf "$xdir"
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

# Adds the cookie for display $2 (every display when it is "all") to the authority file $1,
# running xauth as the programs in "${@:3}" do: fed on its input, so that the cookie is on no
# command line, which every user of the machine can read.
add_cookie() {
    local file=$1 display=$2
    shift 2
    if [ "$display" = all ]; then
        # A server's own list: it takes any cookie it holds, whatever display it is written for.
        display=:0
    fi
    printf 'add %s . %s\n' "$display" "$cookie" | "$@" xauth -q -f "$file" source -
}

cookie=$(mcookie)
vnc_password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | cut -c1-8)
# The display's programs' files, made before they run and handed over: root writes nothing in
# their folder once they could have left links there.
xdir=$(mktemp -d)
(
    umask 077
    : >"$xdir/server-auth"
    : >"$xdir/Xauthority"
    printf '%s\n' "$vnc_password" >"$xdir/vnc-password"
    add_cookie "$xdir/server-auth" all env
)
if [ "$(id -u)" -eq 0 ]; then
    chown -R "$display_id:$display_id" "$xdir"
    # An X server that is not root makes the sockets' folder its own, which is everyone's: as
    # systemd-tmpfiles does at boot, root makes it root's first.
    [ -e /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
fi

# The virtual display. Xvfb picks a free display number and writes it once it accepts clients;
# it takes clients holding the cookie only.
setsid "${as_display[@]}" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    -auth "$xdir/server-auth" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
helpers+=($!)
if ! number=$(await_line "$work/display" '^[0-9][0-9]*$'); then
    cat "$work/xvfb.log" >&2
    echo "headless: the virtual display did not start." >&2
    exit 1
fi
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
add_cookie "$xdir/Xauthority" "$DISPLAY" "${as_display[@]}"
# The display's programs reach it with their own copy of the cookie.
as_display+=(DISPLAY="$DISPLAY" XAUTHORITY="$xdir/Xauthority")
# This user's own, for a client that runs as this user.
(umask 077 && : >"$work/Xauthority" && add_cookie "$work/Xauthority" "$DISPLAY" env)
export XAUTHORITY="$work/Xauthority"
unset WAYLAND_DISPLAY
# Without a login session there is no runtime folder; the client's programs would each say so.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi

# The VNC server, on the loopback address only (127.0.0.1; Debian 13's x11vnc takes ::1 as
# well), with a password of its own: anyone else on this machine can reach loopback too.
setsid "${as_display[@]}" x11vnc -display "$DISPLAY" -auth "$xdir/Xauthority" -localhost -no6 \
    -autoport 5900 -forever -shared -passwdfile "rm:$xdir/vnc-password" \
    >"$work/x11vnc.log" 2>&1 &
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
    setsid "${as_display[@]}" websockify --web /usr/share/novnc "127.0.0.1:$candidate" \
        "127.0.0.1:$vnc_port" >"$work/websockify.log" 2>&1 &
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
if [ -n "$fresh_user" ]; then
    echo "The client runs as user id $client_id, and the display, the VNC server and noVNC as" \
        "user id $display_id: ids of their own that no account has."
elif [ "$(id -u)" -eq 0 ]; then
    echo "The display, the VNC server and noVNC run as user id $display_id, of their own."
fi
echo "Close the client, or press Ctrl+C here, to stop it all."

# Its session is also a process group, so that stopping it reaches every process it started.
if [ -n "$fresh_user" ]; then
    # The web engine's sandbox works for a user other than root only. What the client and the
    # engine keep (preferences, profile, cache, runtime files, the cookie) goes in a home of its
    # own, made ready before it is handed over, so that nothing in it can be swapped for a link
    # while root writes there.
    home=$(mktemp -d)
    mkdir -m 700 "$home/.config" "$home/.cache" "$home/.local" "$home/runtime"
    (umask 077 && : >"$home/.Xauthority" && add_cookie "$home/.Xauthority" "$DISPLAY" env)
    chown -h "$client_id:$client_id" "$home/.config" "$home/.cache" "$home/.local" \
        "$home/runtime" "$home/.Xauthority"
    chown "$client_id:$client_id" "$home"
    # A bare environment: root's own may hold what the user should not see. No account has the
    # id, so there is no name to give USER.
    client_env=(HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin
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
        window=$("${as_display[@]}" xdotool search --onlyvisible --name "^$window_title" \
            2>/dev/null | head -n1) || true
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
        # Beside the screenshot, then in its place: a link left there is replaced, not followed.
        new=$(mktemp -- "$screenshot.XXXXXX")
        if alive "$client" &&
            "${as_display[@]}" import -window "$window" png:- >"$new" 2>"$work/import.log" &&
            mv -T -f -- "$new" "$screenshot"; then
            echo "Screenshot of the main window: $screenshot"
        else
            rm -f -- "$new"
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
