#!/usr/bin/env bash
# The run command on a machine without a display, with the real client and the real demo service.
#
# scripts/headless.sh alone: the VNC server listens on the loopback address only and answers, the
# screenshot is a PNG of the main window alone, and once the user closes the client (File >
# Quit), or presses Ctrl+C (twice), nothing that the script started is left running. Another
# program that listens on the port meant for noVNC is not announced as noVNC.
#
# scripts/run.sh, as root: the demo password is on no command line and in no environment, the
# client and its pane run under a user id of their own, fresh for each run, that no account has
# and no process outside the run uses, with the web engine's sandbox on and a private home, and
# neither may be dumped; the display, the VNC server and noVNC run under another such id, not as
# root, and the demo service under a third, which alone may read its password file. Links left in the build folder where the log and the screenshot go are replaced, not
# followed, and a build folder that another user could change is refused before anything runs.
# The client quits cleanly from its menu, and a SIGKILL of the script leaves nothing running and
# nothing listening. The gorvath-ctl command it prints works, pasted into another shell, against
# the demo service, with the password in a file that only this user can read and that goes when
# the run ends.
#
#   headless_test.sh SCRIPTS_FOLDER BUILD_FOLDER
set -euo pipefail
# shellcheck source=SCRIPTDIR/../support/x11_menu.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/x11_menu.sh"

scripts=$(realpath "$1")
build=$(realpath "$2")
client="$build/src/gorvath-client"
unset DISPLAY WAYLAND_DISPLAY

work=$(mktemp -d)
# Every process the scripts start as root inherits this variable, and nothing else here carries
# it: what still carries it afterwards was left running. The client, started by run.sh as
# another user in a bare environment, does not carry it: tracked() follows the process tree.
mark="GV_HEADLESS_TEST_MARK=$$-$RANDOM"
runner=""
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The processes /proc lists are read with built-ins only: a scan forks nothing, which counts
# on a busy machine.

marked() {
    grep -lzxF -e "$mark" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/.*|\1|'
}

# Sets `fields` to those of /proc/$1/stat after the command name: state, parent, ..., start
# time (index 19).
read_stat() {
    local line
    { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -r -a fields <<<"${line##*) }"
}

alive() {
    local fields
    read_stat "$1" && [ "${fields[0]}" != Z ]
}

# Process $1 and every process below it, one "pid start-time" a line.
descendants() {
    local -A children=()
    local stat pid fields queue=("$1")
    for stat in /proc/[0-9]*/stat; do
        pid=${stat#/proc/}
        pid=${pid%/stat}
        read_stat "$pid" || continue
        children[${fields[1]}]+=" $pid"
    done
    while [ ${#queue[@]} -gt 0 ]; do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        read_stat "$pid" || continue
        echo "$pid ${fields[19]}"
        # shellcheck disable=SC2206
        queue+=(${children[$pid]:-})
    done
}

# Notes every process now below the script under test, to be checked for after it has ended.
track() {
    [ -z "$runner" ] || descendants "$runner" >>"$work/tracked"
}

# What the script under test started and what is still running: marked, or noted by track()
# and still the same process (its start time tells it from a later one with the same number).
tracked() {
    local pid start fields
    {
        marked
        if [ -f "$work/tracked" ]; then
            sort -u "$work/tracked" | while read -r pid start; do
                read_stat "$pid" || continue
                if [ "${fields[0]}" != Z ] && [ "${fields[19]}" = "$start" ]; then
                    echo "$pid"
                fi
            done
        fi
    } | sort -un
}

# Ends whatever a failed case left behind, by process id, so that the next case starts clean.
sweep() {
    local pid
    for pid in $(tracked); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -f "$work/tracked"
}
other_listener=""
# Folders that the run's own user ids read too, outside $work, which is root's alone.
shared_folders=()
trap 'sweep; [ -z "$other_listener" ] || kill "$other_listener" 2>/dev/null; rm -rf "$work" "${shared_folders[@]}"' EXIT

# In a sanitizer build, the client that run.sh starts under a user id of its own reads the leak
# checker's suppressions too; the source tree may be closed to it (under /root, say), so it reads
# a copy of them in a folder anybody may read.
if [[ "${LSAN_OPTIONS:-}" =~ (^|:)suppressions=([^:]*) ]]; then
    shared=$(mktemp -d)
    shared_folders+=("$shared")
    chmod 755 "$shared"
    install -m 644 "${BASH_REMATCH[2]}" "$shared/lsan.supp"
    LSAN_OPTIONS=${LSAN_OPTIONS/suppressions=${BASH_REMATCH[2]}/suppressions=$shared/lsan.supp}
    export LSAN_OPTIONS
fi

# What listens on TCP port $1, one local address a line.
listeners() {
    local hex
    hex=$(printf '%04X' "$1")
    # Column 2 is the local address, column 4 the state; 0A is LISTEN.
    awk -v port=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { print $2 }' \
        /proc/net/tcp /proc/net/tcp6
}

# Whether a TCP port listens on 127.0.0.1 and on no other address but the IPv6 loopback ::1
# (Debian 13's x11vnc listens there too, whatever it is told).
listens_on_loopback_only() {
    local hex
    hex=$(printf '%04X' "$1")
    listeners "$1" >"$work/listeners"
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

# The client below the script under test; none while it has not started.
client_process() {
    local pid _
    [ -n "$runner" ] || return 1
    while read -r pid _; do
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = gorvath-client ]; then
            echo "$pid"
            return 0
        fi
    done < <(descendants "$runner")
    return 1
}

# A variable of process $1's environment.
environment_of() {
    tr '\0' '\n' <"/proc/$1/environ" | sed -n "s/^$2=//p"
}

# Closes the client as its user would: File > Quit, from the keyboard, on its own display.
quit_from_menu() {
    local pid display xauthority window
    pid=$(client_process) || return 1
    display=$(environment_of "$pid" DISPLAY)
    # The cookie is in the run's own folder, which only its processes see.
    xauthority="/proc/$pid/root$(environment_of "$pid" XAUTHORITY)"
    [ -n "$display" ] || return 1
    export DISPLAY=$display XAUTHORITY=$xauthority
    window=$(xdotool search --onlyvisible --name "^Gorvath Varnholt client version" | head -n1)
    [ -n "$window" ] || return 1
    timeout 10 xdotool windowfocus --sync "$window"
    x11_choose_from_menu alt+f q || {
        unset DISPLAY XAUTHORITY
        return 1
    }
    unset DISPLAY XAUTHORITY
}

# Waits up to $2 seconds for a line matching grep pattern $1 in the output $3 of the script under
# test, while it runs.
await_output() {
    local tries=$(($2 * 10))
    while [ "$tries" -gt 0 ]; do
        grep -q -e "$1" "$3" && return 0
        alive "$runner" || break
        sleep 0.1
        tries=$((tries - 1))
    done
    grep -q -e "$1" "$3"
}

# The VNC server and noVNC, as announced in output $2.
check_vnc() {
    local way=$1 out=$2 vnc_port web_port
    vnc_port=$(sed -n 's/^the loopback address only, port \([0-9]*\) (VNC password.*/\1/p' "$out")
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
    echo "$vnc_port $web_port" >"$work/ports"
}

# Waits for the script under test to end, by itself or by what the case did, and checks that it
# ended with status $2 and left nothing running, and nothing listening on the TCP ports that
# follow.
check_ended() {
    local way=$1 expected_status=$2 status left port
    shift 2
    for _ in $(seq 300); do
        alive "$runner" || break
        sleep 0.1
    done
    if alive "$runner"; then
        fail "$way: the script is still running"
        kill -KILL "$runner" 2>/dev/null || true
    fi
    status=0
    # Quietly: the shell would report a script ended by SIGKILL.
    { wait "$runner"; } 2>/dev/null || status=$?

    # The web engine's processes may take a moment after the script has ended.
    for _ in $(seq 50); do
        [ -z "$(tracked)" ] && break
        sleep 0.1
    done
    left=$(tracked)
    if [ -n "$left" ]; then
        # shellcheck disable=SC2086
        fail "$way: left running: $(command_lines $left)"
    fi
    for port in "$@"; do
        [ -z "$(listeners "$port")" ] || fail "$way: port $port still listens"
    done
    sweep
    [ "$status" -eq "$expected_status" ] ||
        fail "$way: the script ended with status $status, not $expected_status"
    runner=""
}

# A background job of a script starts with SIGINT ignored, which no trap could undo; a terminal's
# foreground job has it as usual.
start() {
    local out=$1
    shift
    rm -f "$work/tracked"
    env --default-signal=INT "$mark" setsid "$@" >"$out" 2>&1 &
    runner=$!
}

headless_case() {
    local way=$1 expected_status=$2 out="$work/$1.out" shot="$work/$1.png" size
    echo "--- headless.sh, stopped by: $way"
    start "$out" "$scripts/headless.sh" --screenshot "$shot" --delay 2 -- "$client"

    if ! await_output '^Screenshot of the main window: ' 90 "$out" ||
        ! grep -qxF "Screenshot of the main window: $shot" "$out"; then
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
    check_vnc "$way" "$out"
    track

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
        quit_from_menu || fail "$way: the client's window or its File menu was not found"
        ;;
    esac
    # shellcheck disable=SC2046
    check_ended "$way" "$expected_status" $(cat "$work/ports")
}

# Another program that takes the noVNC port while websockify starts is not websockify. A
# stand-in for websockify says which port it was given, and never listens; a program of this
# test's then listens there.
novnc_port_taken_case() {
    local way="noVNC port taken" out="$work/novnc.out" port bin asked
    echo "--- headless.sh, $way"
    # Run by root, headless.sh runs websockify as the display's own user id, which must be able
    # to run the stand-in and write down what it was asked.
    bin=$(mktemp -d)
    shared_folders+=("$bin")
    chmod 755 "$bin"
    asked=$bin/asked
    (umask 0 && : >"$asked")
    cat >"$bin/websockify" <<EOF
#!/bin/sh
# The address to listen on comes before the VNC server's, the last argument.
listen=
previous=
for argument; do
    listen=\$previous
    previous=\$argument
done
printf '%s\\n' "\$listen" >'$asked'
exec sleep 600
EOF
    chmod 755 "$bin/websockify"
    start "$out" env PATH="$bin:$PATH" "$scripts/headless.sh" -- "$client"

    for _ in $(seq 300); do
        [ -s "$asked" ] && break
        sleep 0.1
    done
    port=$(sed -n 's/^127\.0\.0\.1:\([0-9]*\)$/\1/p' "$asked")
    if [ -z "$port" ]; then
        fail "$way: websockify was not started"
        cat "$out"
    else
        python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
time.sleep(600)' "$port" &
        other_listener=$!
        await_output '^Close the client' 60 "$out" || fail "$way: the client was not started"
        if grep -q '^In a browser (noVNC)' "$out"; then
            fail "$way: another program's port offered as noVNC: $(grep noVNC "$out")"
        fi
        grep -qxF "headless: no noVNC page on port $port: another program listens there" "$out" ||
            fail "$way: no word of the taken port: $(cat "$out")"
    fi
    track
    kill -INT -- "-$runner"
    check_ended "$way" 130
    if [ -n "$other_listener" ]; then
        kill "$other_listener" 2>/dev/null || true
        wait "$other_listener" 2>/dev/null || true
        other_listener=""
    fi
}

# Whether path $2, as process $1 sees it, belongs to user id $3 and has mode $4.
owned() {
    [ "$(stat -c '%u %a' "/proc/$1/root$2" 2>/dev/null)" = "$3 $4" ]
}

# Whether process $1 runs as user id $2 and group id $2 in all of its ids (real, effective,
# saved, file system), with no other group.
runs_as() {
    local field values
    while read -r field values; do
        case $field in
        Uid: | Gid:) [ "$values" = "$2"$'\t'"$2"$'\t'"$2"$'\t'"$2" ] || return 1 ;;
        Groups:) [ -z "$values" ] || return 1 ;;
        esac
    done <"/proc/$1/status"
}

ids_of() {
    grep -E '^(Uid|Gid|Groups):' "/proc/$1/status" 2>/dev/null | tr '\t\n' ' '
}

# Whether process $1 may not be dumped: the kernel then hands its /proc entries to root, who
# alone may read its memory.
undumpable() {
    [ "$(stat -c %u "/proc/$1/mem" 2>/dev/null)" = 0 ]
}

# Checks that user id $2, under which the run's $3 runs, is its own: neither root nor nobody, no
# account or group has it, and no process outside the run uses it.
check_own_id() {
    local way=$1 id=$2 what=$3 status pid users=() below
    if [ "$id" -eq 0 ] || [ "$id" -eq "$(id -u nobody)" ]; then
        fail "$way: $what runs as user id $id"
        return
    fi
    ! getent passwd "$id" >/dev/null ||
        fail "$way: $what runs as an account's id: $(getent passwd "$id")"
    ! getent group "$id" >/dev/null ||
        fail "$way: $what runs as a group's id: $(getent group "$id")"
    # Those that have it first, then the run's processes: whatever starts in between is not
    # among the first.
    for status in $(grep -lE "^(Uid|Gid):.*[[:space:]]$id([[:space:]]|\$)" /proc/[0-9]*/status \
        2>/dev/null); do
        pid=${status#/proc/}
        users+=("${pid%/status}")
    done
    below=" $(descendants "$runner" | cut -d' ' -f1 | tr '\n' ' ') "
    for pid in "${users[@]}"; do
        if [[ $below != *" $pid "* ]] && alive "$pid"; then
            fail "$way: $what's user id $id is also used by $(command_lines "$pid")"
        fi
    done
}

# The user ids the client ran under, one a run.
client_ids=()

# The display's programs (Xvfb, x11vnc and noVNC's websockify): all under one user id of their
# own, which is not the client's.
check_display_user() {
    local way=$1 client_id=$2 pid _ name display_id="" seen=""
    while read -r pid _; do
        name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
        case $name in
        Xvfb | x11vnc | websockify) ;;
        *) continue ;;
        esac
        seen+=" $name"
        [ -n "$display_id" ] || display_id=$(awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
        runs_as "$pid" "$display_id" ||
            fail "$way: $name does not run as the display's user id $display_id: $(ids_of "$pid")"
    done < <(descendants "$runner")
    for name in Xvfb x11vnc; do
        [[ $seen == *" $name"* ]] || fail "$way: no $name running"
    done
    [ -n "$display_id" ] || return 0
    [ "$display_id" != "$client_id" ] ||
        fail "$way: the display runs under the client's user id $client_id"
    check_own_id "$way" "$display_id" "the display"
}

# The client and its pane under a user id of their own, with a private home and the web
# engine's sandbox on (a process of the engine's in a user namespace of its own, under a seccomp
# filter), neither of them dumpable.
check_unprivileged_client() {
    local way=$1 pid uid home name sandboxed="" engine fields pane=""
    if ! pid=$(client_process); then
        fail "$way: no client running"
        return
    fi
    uid=$(awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
    runs_as "$pid" "$uid" || fail "$way: the client runs under more than one id: $(ids_of "$pid")"
    check_own_id "$way" "$uid" "the client"
    check_display_user "$way" "$uid"
    client_ids+=("$uid")
    undumpable "$pid" || fail "$way: the client may be dumped"
    for name in QTWEBENGINE_DISABLE_SANDBOX QTWEBENGINE_CHROMIUM_FLAGS; do
        [ -z "$(environment_of "$pid" "$name")" ] || fail "$way: the client has $name"
    done
    home=$(environment_of "$pid" HOME)
    owned "$pid" "$home" "$uid" 700 || fail "$way: the home $home is not the client's alone"
    for name in XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR; do
        owned "$pid" "$(environment_of "$pid" "$name")" "$uid" 700 ||
            fail "$way: $name is not the client's alone"
    done
    owned "$pid" "$(environment_of "$pid" XAUTHORITY)" "$uid" 600 ||
        fail "$way: the display's cookie is not the client's alone"

    # The engine starts its processes a few seconds after the window.
    local deadline=$((SECONDS + 60)) unsandboxed="" client_namespace
    client_namespace=$(readlink "/proc/$pid/ns/user")
    while [ -z "$sandboxed$unsandboxed" ] && [ "$SECONDS" -lt "$deadline" ] && alive "$pid"; do
        while read -r engine _; do
            [ "$engine" != "$pid" ] || continue
            if tr '\0' '\n' <"/proc/$engine/cmdline" 2>/dev/null | grep -qx -e '--no-sandbox'; then
                unsandboxed=$engine
            elif grep -qx $'Seccomp:\t2' "/proc/$engine/status" 2>/dev/null &&
                [ "$(readlink "/proc/$engine/ns/user")" != "$client_namespace" ]; then
                sandboxed=$engine
            fi
        done < <(descendants "$pid")
        sleep 0.2
    done
    [ -z "$unsandboxed" ] ||
        fail "$way: the web engine runs with --no-sandbox: $(command_lines "$unsandboxed")"
    [ -n "$sandboxed" ] || fail "$way: no process of the web engine runs in its sandbox"

    # By now the pane shows its page: it has set its engine up and may no longer be dumped.
    while read -r engine _; do
        [ "$(cat "/proc/$engine/comm" 2>/dev/null)" != gorvath-advert- ] || pane=$engine
    done < <(descendants "$pid")
    if [ -z "$pane" ]; then
        fail "$way: no pane's program running"
    else
        runs_as "$pane" "$uid" ||
            fail "$way: the pane does not run as the client: $(ids_of "$pane")"
        undumpable "$pane" || fail "$way: the pane may be dumped"
    fi
}

# The demo service under a user id of its own, neither root's nor the client's nor the
# display's, with no groups.
check_service_user() {
    local way=$1 pid uid other _ name
    if ! pid=$(service_process); then
        fail "$way: no demo service running"
        return
    fi
    uid=$(awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
    runs_as "$pid" "$uid" ||
        fail "$way: the demo service runs under more than one id: $(ids_of "$pid")"
    check_own_id "$way" "$uid" "the demo service"
    while read -r other _; do
        name=$(cat "/proc/$other/comm" 2>/dev/null) || continue
        case $name in
        gorvath-client | Xvfb) ;;
        *) continue ;;
        esac
        [ "$(awk '/^Uid:/ { print $2 }' "/proc/$other/status")" != "$uid" ] ||
            fail "$way: the demo service runs under the user id of $name, $uid"
    done < <(descendants "$runner")
}

# Nothing that the demo password could be read from by another user: no command line, no
# environment. The password file itself is gone once the service has read it.
check_password_hidden() {
    local way=$1 out=$2 password file service="" pid _
    password=$(sed -n 's/^Demo service: address .*, port [0-9]*, password \(.*\)$/\1/p' "$out")
    if [ -z "$password" ]; then
        fail "$way: no password announced"
        return
    fi
    for file in $(grep -laF -e "$password" /proc/[0-9]*/cmdline /proc/[0-9]*/environ \
        2>/dev/null); do
        fail "$way: the password is in $file: $(tr '\0' ' ' <"$file" 2>/dev/null)"
    done
    service=$(service_process) || true
    file=$(tr '\0' '\n' <"/proc/$service/cmdline" 2>/dev/null | sed -n '/^--password-file$/{n;p}')
    if [ -z "$file" ]; then
        fail "$way: the service was not given a password file"
    elif [ -e "/proc/$service/root$file" ]; then
        fail "$way: the password file $file is still there"
    fi
}

# The demo service below the script under test.
service_process() {
    local pid _
    while read -r pid _; do
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = gorvath-demo-se ]; then
            echo "$pid"
            return 0
        fi
    done < <(descendants "$runner")
    return 1
}

# The gorvath-ctl command announced in output $2: its password file is private, and, with $4,
# the command works when run as the user runs it, pasted into a shell outside the run, while the
# demo service listens on port $3 (it takes the protocol's 7 seconds). Sets `ctl_folder` to the
# folder of its password file.
check_ctl_command() {
    local way=$1 out=$2 port=$3 run=${4:-} line file password answer status=0
    ctl_folder=""
    line=$(sed -n '/^Try gorvath-ctl on it/{n;p}' "$out")
    if [ -z "$line" ]; then
        fail "$way: no gorvath-ctl command announced"
        return
    fi
    password=$(sed -n 's/^Demo service: address .*, port [0-9]*, password \(.*\)$/\1/p' "$out")
    [ -z "$password" ] || ! grep -qF -e "$password" <<<"$line" ||
        fail "$way: the gorvath-ctl command holds the password: $line"
    file=$(sed -n 's/.* --password-file \([^ ]*\) .*/\1/p' <<<"$line")
    if [ -z "$file" ]; then
        fail "$way: the gorvath-ctl command reads no password file: $line"
        return
    fi
    ctl_folder=$(dirname "$file")
    [ "$(stat -c '%u %a' "$file" 2>/dev/null)" = "$(id -u) 600" ] ||
        fail "$way: the password file is not this user's alone: $(stat -c '%U %a' "$file" 2>&1)"
    [ "$(stat -c '%u %a' "$ctl_folder" 2>/dev/null)" = "$(id -u) 700" ] ||
        fail "$way: the password file's folder is open to others: $(stat -c '%U %a' "$ctl_folder")"
    [ -n "$run" ] || return 0
    answer=$(cd / && timeout 60 bash -c "$line" 2>&1) || status=$?
    [ "$status" -eq 0 ] && [[ "$answer" =~ ^127\.0\.0\.1:$port:\ (running|stopped)$ ]] ||
        fail "$way: the gorvath-ctl command ended with status $status: $answer"
}

run_case() {
    local way=$1 expected_status=$2 out="$work/run-$1.out" port advert_port vnc_port web_port
    local private service ctl_folder target="$work/link-target" file
    echo "--- run.sh, stopped by: $way"
    # Links where the log and the screenshot go, of root's own as after a chown -R of the folder:
    # each is replaced by the file, and what it leads to stays as it was.
    printf 'not to be overwritten\n' >"$target"
    for file in demo-service.log window.png; do
        ln -sfn "$target" "$build/$file"
    done
    start "$out" "$scripts/run.sh" --build-dir "$build" --port 0 --advert-port 0
    if ! await_output '^Close the client' 90 "$out"; then
        fail "$way: the client was not started"
        cat "$out"
    fi
    check_password_hidden "$way" "$out"
    check_unprivileged_client "$way"
    check_service_user "$way"
    check_vnc "$way" "$out"
    read -r vnc_port web_port <"$work/ports"
    # The run's private files (cookies, the client's copy and home) are on a tmpfs of its own.
    private=""
    if service=$(service_process); then
        private=$(environment_of "$service" TMPDIR)
    fi
    if [ -z "$private" ] || [ "$(stat -f -c %T "/proc/$service/root$private")" != tmpfs ]; then
        fail "$way: the run's private files are not on a tmpfs of its own"
    fi
    port=$(sed -n 's/^Demo service: address 127\.0\.0\.1, port \([0-9]*\),.*/\1/p' "$out")
    advert_port=$(sed -n 's/^(its advertisement page is on port \([0-9]*\);.*/\1/p' "$out")
    # Once is enough to see the command work.
    if [ "$way" = "File > Quit" ]; then
        check_ctl_command "$way" "$out" "$port" run
    else
        check_ctl_command "$way" "$out" "$port"
    fi
    track

    case "$way" in
    "kill -9")
        kill -KILL "$runner"
        ;;
    "File > Quit")
        await_output '^Screenshot of the main window: ' 60 "$out" ||
            fail "$way: no screenshot announced: $(cat "$out")"
        # Quitting writes the preferences: the client's configuration folder must take them.
        quit_from_menu || fail "$way: the client's window or its File menu was not found"
        ;;
    esac
    # shellcheck disable=SC2086
    check_ended "$way" "$expected_status" $port $advert_port $vnc_port $web_port
    # Stopped in order, the run removes the gorvath-ctl command's password file; killed
    # outright it cannot, and leaves it in its private folder beside the build.
    if [ -n "$ctl_folder" ] && [ -e "$ctl_folder" ]; then
        [ "$way" = "kill -9" ] || fail "$way: the gorvath-ctl password file is left behind"
        rm -rf "$ctl_folder"
    fi
    [ "$(cat "$target")" = "not to be overwritten" ] ||
        fail "$way: a link in the build folder was followed: $(head -c 200 "$target")"
    if [ -L "$build/demo-service.log" ] ||
        ! grep -q '^listening on ' "$build/demo-service.log"; then
        fail "$way: the demo service's log is not in the build folder"
    fi
    if [ "$way" = "File > Quit" ]; then
        [ ! -L "$build/window.png" ] && png_size "$build/window.png" >/dev/null ||
            fail "$way: the screenshot is not in the build folder"
    fi
    # Only the folder the tmpfs was mounted on may stay, empty, after a SIGKILL.
    if [ -n "$private" ] && [ -d "$private" ]; then
        if [ -n "$(ls -A "$private")" ]; then
            fail "$way: left in $private: $(ls -A "$private" | tr '\n' ' ')"
            rm -rf "$private"
        else
            rmdir "$private"
        fi
    fi
}

# What the demo service is handed, seen from inside it: a build folder whose demo service is a
# stand-in that says which ids and capabilities it runs with and what its password file is like,
# and whose client says its own user id and ends at once. Run with --port $1, the stand-in must
# hold the capabilities $2 (permitted, effective, ambient); it listens nowhere.
service_password_case() {
    local port=$1 caps=$2 way="the demo service's password file, --port $1"
    local fake="$work/stand-in-build"
    local out="$work/stand-in.out" log="$work/stand-in-build/demo-service.log"
    local client_id line uid gid groups password
    echo "--- run.sh, $way"
    rm -rf "$fake"
    mkdir -p "$fake/demo" "$fake/src"
    cat >"$fake/demo/gorvath-demo-service" <<'EOF2'
#!/bin/sh
file=
while [ $# -gt 0 ]; do
    [ "$1" != --password-file ] || file=$2
    shift
done
echo "ids $(id -u) $(id -g) $(id -G)"
# shellcheck disable=SC2046 # one word each
echo caps $(awk '/^Cap(Prm|Eff|Amb):/ { print $2 }' /proc/$$/status)
echo "password file $(stat -c '%u %g %a' "$file") in $(stat -c '%u %g %a' "${file%/*}")"
echo "password read $(head -n 1 "$file" | wc -c)"
echo "advertisement page at http://127.0.0.1:1/pub.html"
echo "listening on 127.0.0.1:1"
exec sleep 600
EOF2
    printf '#!/bin/sh\necho "client id $(id -u)"\n' >"$fake/src/gorvath-client"
    printf '#!/bin/sh\n' >"$fake/src/gorvath-advert-pane"
    chmod 755 "$fake/demo/gorvath-demo-service" "$fake/src/gorvath-client" \
        "$fake/src/gorvath-advert-pane"
    start "$out" "$scripts/run.sh" --build-dir "$fake" --port "$port" --advert-port 0
    track
    check_ended "$way" 0
    line=$(sed -n 's/^ids //p' "$log")
    client_id=$(sed -n 's/^client id //p' "$out")
    read -r uid gid groups <<<"$line"
    if [ -z "$line" ]; then
        fail "$way: the stand-in did not run: $(cat "$out" "$log")"
    elif [ "$uid" -eq 0 ] || [ "$uid" != "$gid" ] || [ "$groups" != "$gid" ]; then
        fail "$way: the demo service runs with ids $line, not under a user id of its own"
    else
        [ "$uid" != "$client_id" ] || fail "$way: the demo service runs as the client, $uid"
        grep -qxF "caps $caps" "$log" ||
            fail "$way: not the capabilities $caps: $(grep '^caps' "$log")"
        grep -qxF "password file $uid $uid 600 in $uid $uid 700" "$log" ||
            fail "$way: not the service's alone: $(grep '^password file' "$log")"
        password=$(sed -n 's/^Demo service: address .*, port [0-9]*, password \(.*\)$/\1/p' \
            "$out")
        # The password and its line end.
        grep -qxF "password read $((${#password} + 1))" "$log" ||
            fail "$way: the service cannot read it: $(grep '^password read' "$log")"
    fi
    rm -rf "$fake"
}

# Makes folder $2 as case $1 says, and prints what a refusal of it must say.
make_unsafe_folder() {
    local folder=$2
    case $1 in
    "of another user's")
        chown nobody "$folder"
        echo "$folder belongs to user nobody"
        ;;
    "that its group may write to")
        chmod 775 "$folder"
        echo "others may write to $folder (mode 775)"
        ;;
    "in a folder that anybody may write to")
        chmod 777 "$(dirname "$folder")"
        echo "others may write to $(dirname "$folder") (mode 777)"
        ;;
    "holding a program of another user's")
        mkdir "$folder/demo"
        touch "$folder/demo/gorvath-demo-service"
        chown nobody "$folder/demo/gorvath-demo-service"
        echo "$folder/demo/gorvath-demo-service belongs to user nobody"
        ;;
    "holding a link of another user's")
        ln -s /etc/shadow "$folder/window.png"
        chown -h nobody "$folder/window.png"
        echo "$folder/window.png belongs to user nobody"
        ;;
    esac
}

# Folders that another user could change, as run.sh's build folder and as the folder of
# headless.sh's screenshot, run as root: each is refused before anything starts, saying what is
# wrong, and a link in it is not written through. headless.sh writes only its screenshot there,
# in place of whatever was there; run.sh also runs what the folder holds.
refusal_cases() {
    local script name says folder out status target="$work/link-target" names
    local folder_cases=("of another user's" "that its group may write to"
        "in a folder that anybody may write to")
    local content_cases=("holding a program of another user's" "holding a link of another user's")
    for script in run headless; do
        names=("${folder_cases[@]}")
        [ "$script" = headless ] || names+=("${content_cases[@]}")
        for name in "${names[@]}"; do
            echo "--- $script.sh refuses a folder $name"
            printf 'not to be overwritten\n' >"$target"
            rm -rf "$work/refused"
            mkdir -m 755 "$work/refused"
            folder="$work/refused/folder"
            mkdir -m 755 "$folder"
            ln -s "$target" "$folder/demo-service.log"
            ln -s "$target" "$folder/shot.png"
            says=$(make_unsafe_folder "$name" "$folder")
            out="$work/refused.out"
            status=0
            if [ "$script" = run ]; then
                env "$mark" "$scripts/run.sh" --build-dir "$folder" --port 0 --advert-port 0 \
                    >"$out" 2>&1 || status=$?
            else
                env "$mark" "$scripts/headless.sh" --screenshot "$folder/shot.png" -- "$client" \
                    >"$out" 2>&1 || status=$?
            fi
            [ "$status" -eq 1 ] || fail "$script.sh, a folder $name: status $status, not 1"
            if ! grep -qF -- "$script: as root, this script will not use $folder, where" "$out" ||
                ! grep -qF -- "$says" "$out"; then
                fail "$script.sh, a folder $name: not refused for what it is: $(cat "$out")"
            fi
            ! grep -qE '^(Demo service|No display)' "$out" ||
                fail "$script.sh, a folder $name: started all the same"
            [ -z "$(marked)" ] || fail "$script.sh, a folder $name: left running: $(marked)"
            [ "$(cat "$target")" = "not to be overwritten" ] ||
                fail "$script.sh, a folder $name: a link was followed"
            chmod 755 "$work/refused"
        done
    done
    rm -rf "$work/refused"
}

# Ended by SIGINT, the script ends the same way, so that the run script stops too.
headless_case "Ctrl+C" 130
headless_case "File > Quit" 0
novnc_port_taken_case
run_case "kill -9" 137
run_case "File > Quit" 0
# None at all, and for a port that only root may take, that one alone (CAP_NET_BIND_SERVICE).
service_password_case 0 "0000000000000000 0000000000000000 0000000000000000"
service_password_case 999 "0000000000000400 0000000000000400 0000000000000400"
# Chosen afresh: two runs in a row get two ids.
[ "${#client_ids[@]}" -ne 2 ] || [ "${client_ids[0]}" != "${client_ids[1]}" ] ||
    fail "both runs used user id ${client_ids[0]}"
refusal_cases

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "headless run: every check passed"
