#!/usr/bin/env bash
# The run command as an ordinary user on a desktop: an X display of the user's own, on which
# scripts/run.sh shows the client, and in it the advertisement pane's page, although everything
# the script starts lives in a PID namespace of its own and the display outside it. The web
# engine runs with its sandbox on, and the terminal shows the script's own lines and nothing of
# the engine's. File > Quit ends the script, and with it everything it started.
#
# Run by root, the user is a user id that no account and no process has; run by another user,
# that user.
#
#   run_as_user_test.sh SCRIPTS_FOLDER BUILD_FOLDER
set -euo pipefail
# shellcheck source=SCRIPTDIR/../support/x11_menu.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/x11_menu.sh"

scripts=$(realpath "$1")
build=$(realpath "$2")
source_tree=$(dirname "$scripts")
title="Gorvath Varnholt client version"

for tool in Xvfb xdotool xwininfo xprop import convert setpriv unshare; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
chmod 755 "$work"
display=""
runner=""
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    # A user id with no account and no process: nothing on the machine shares it.
    uid=$("$scripts/fresh-ids.sh") || {
        echo "FAIL: no unused user id found"
        exit 1
    }
    as_user=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --)
else
    uid=$(id -u)
fi

# The processes of the user, the display's included.
users_processes() {
    grep -lsE "^Uid:[[:space:]]+${uid}[[:space:]]" /proc/[0-9]*/status |
        sed 's|^/proc/\([0-9]*\)/.*|\1|'
}

cleanup() {
    local pid
    [ -z "$runner" ] || kill -KILL "$runner" 2>/dev/null || true
    if [ "$(id -u)" -eq 0 ]; then
        for pid in $(users_processes); do
            kill -KILL "$pid" 2>/dev/null || true
        done
    fi
    [ -z "$display" ] || kill -KILL "$display" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if ! "${as_user[@]}" unshare --user --map-current-user --pid --fork --mount-proc true 2>/dev/null
then
    echo "SKIP: this machine lets no user make namespaces of their own (the engine's sandbox and"
    echo "the run script's PID namespace both need them)"
    exit 77
fi

# The user's checkout: the scripts, the language files and what is built, in a folder of the
# user's own, as a clone of theirs would be (the build folder takes the demo service's log).
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/src" "$tree/build/demo"
# Every script, as a clone has them: run.sh calls on several of the others.
cp "$scripts"/*.sh "$tree/scripts/"
cp -r "$source_tree/lang" "$tree/lang"
cp "$build/src/gorvath-client" "$build/src/gorvath-advert-pane" "$tree/build/src/"
cp "$build/demo/gorvath-demo-service" "$tree/build/demo/"
home=$work/home
runtime=$work/runtime
mkdir -m 700 "$home" "$runtime"
sanitizer=()
# In a sanitizer build the leak checker's suppressions must be readable by the user too.
if [[ "${LSAN_OPTIONS:-}" =~ (^|:)suppressions=([^:]*) ]]; then
    cp "${BASH_REMATCH[2]}" "$work/lsan.supp"
    sanitizer+=("LSAN_OPTIONS=${LSAN_OPTIONS/suppressions=${BASH_REMATCH[2]}/suppressions=$work/lsan.supp}")
fi
# On X11 the pane's program draws with the system's OpenGL driver, unloaded before the leak
# check, which then finds what the driver kept and writes it on the terminal: no leak check.
[ -z "${ASAN_OPTIONS:-}" ] || sanitizer+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
[ -z "${UBSAN_OPTIONS:-}" ] || sanitizer+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
if [ "$(id -u)" -eq 0 ]; then
    chown -R "$uid:$uid" "$tree" "$home" "$runtime"
    # Each user's X server puts its socket there.
    [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
fi

# The user's display, which takes the first free number and says which.
"${as_user[@]}" Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
display=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "FAIL: the user's X display did not start"
    cat "$work/xvfb.log"
    exit 1
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# The terminal's output: what the user reads.
out=$work/run.out
(cd "$tree" && exec env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR="$runtime" LANG=C.UTF-8 "${sanitizer[@]}" \
    "${as_user[@]}" scripts/run.sh --build-dir build --port 0 --advert-port 0 >"$out" 2>&1) &
runner=$!

# Runs `$@` until it succeeds, for at most $1 seconds, while the script runs.
within() {
    local seconds=$1 deadline
    shift
    deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] && kill -0 "$runner" 2>/dev/null || return 1
        sleep 0.2
    done
}

main_window() {
    xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -n 1
}
has_main_window() { [ -n "$(main_window)" ]; }

# The windows inside window $1, however deep, one identifier a line.
descendants() {
    xwininfo -tree -id "$1" 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | while read -r w; do
        echo "$w"
        descendants "$w"
    done
}

# The pane's window inside the main window: the one that carries the pane's token.
pane_window() {
    local window
    for window in $(descendants "$1"); do
        if xprop -id "$window" _GORVATH_ADVERT_PANE_TOKEN 2>/dev/null | grep -q ' = "'; then
            echo "$window"
            return 0
        fi
    done
    return 1
}

# How many colours the pane's window shows: one while it is blank.
colours_of() {
    import -window "$1" "$work/pane.png" 2>/dev/null &&
        convert "$work/pane.png" -format '%k' info: 2>/dev/null
}

pane_drawn() {
    local colours
    colours=$(colours_of "$1") && [ "$colours" -gt 1 ]
}

client=""
if ! within 90 has_main_window; then
    fail "no main window on the user's display; the run said:"
    sed 's/^/    /' "$out"
else
    client=$(main_window)
    within 60 pane_window "$client" >/dev/null || fail "the pane's window is not embedded"
fi
if pane=$(pane_window "$client" 2>/dev/null); then
    # The engine draws the page its address leads to, here its own page for an address it
    # cannot reach: anything but the blank pane.
    within 60 pane_drawn "$pane" || fail "the pane shows nothing: $(colours_of "$pane") colour(s)"
fi

# The display and the client are in PID namespaces of their own: the very case where a window's
# process cannot be told from the display.
client_pid=""
namespace=""
for pid in $(users_processes); do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = gorvath-client ]; then
        client_pid=$pid
    fi
done
if [ -z "$client_pid" ]; then
    fail "no client process"
elif [ "$(readlink "/proc/$client_pid/ns/pid")" = "$(readlink "/proc/$display/ns/pid")" ]; then
    fail "the client does not run in a PID namespace of its own"
else
    namespace=$(readlink "/proc/$client_pid/ns/pid")
    # The engine keeps its sandbox: a process of it in a user namespace of its own.
    sandboxed=""
    for pid in $(users_processes); do
        if grep -qx $'Seccomp:\t2' "/proc/$pid/status" 2>/dev/null &&
            [ "$(readlink "/proc/$pid/ns/user")" != "$(readlink "/proc/$client_pid/ns/user")" ]; then
            sandboxed=$pid
        fi
    done
    [ -n "$sandboxed" ] || fail "no process of the web engine runs in its sandbox"
fi

# File > Quit, from the keyboard, as the user does.
if [ -n "$client" ]; then
    timeout 10 xdotool windowfocus --sync "$client" || true
    x11_choose_from_menu alt+f q || fail "File > Quit: the File menu did not open"
fi
status=0
for _ in $(seq 300); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$runner" 2>/dev/null; then
    fail "the script did not end after File > Quit"
else
    wait "$runner" || status=$?
    [ "$status" -eq 0 ] || fail "the script ended with status $status"
fi
runner=""
# The namespace ends with the script, every process in it.
if [ -n "$namespace" ]; then
    for _ in $(seq 50); do
        left=""
        for entry in /proc/[0-9]*; do
            [ "$(readlink "$entry/ns/pid" 2>/dev/null)" = "$namespace" ] && left+=" ${entry#/proc/}"
        done
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -z "$left" ] || fail "left running:$left"
fi

# The terminal: the script's own lines, nothing else.
unexpected=$(grep -v -e '^Demo service: address 127\.0\.0\.1, port [0-9]*, password ' \
    -e '^(its advertisement page is on port [0-9]*; its messages go to .*)$' "$out" || true)
[ -z "$unexpected" ] || fail "the terminal shows more than the script's lines:"$'\n'"$unexpected"

if [ "$failures" -ne 0 ]; then
    echo "--- the terminal:"
    cat "$out"
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS"
