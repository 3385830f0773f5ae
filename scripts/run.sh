#!/usr/bin/env bash
# Installs what is missing to build and run (scripts/install-deps.sh, and its --headless part
# when there is no display or it runs as root), builds the client, gorvath-ctl and the demo
# service, starts the demo service on 127.0.0.1 with a fresh password and its advertisement page
# beside it, prints a gorvath-ctl command to try on it, then starts the client, built to show
# that page in its pane. Stops everything when the client ends. Its options: show_help below
# (scripts/run.sh --help), and docs/run-script.md.
#
# Without a display, and always as root, the client runs on a virtual display of its own, shown
# over VNC (scripts/headless.sh). The web engine's sandbox needs a user other than root, so root
# runs the client under a user id of its own that nothing else on the machine uses, chosen afresh
# for each run (scripts/fresh-ids.sh), from a copy that it can read, and never hands it its own
# display; the display and the VNC server run under another such id, and the demo service under a
# third, which needs no root either. Root builds, runs and writes only in a build folder of root's
# alone (scripts/root-only-folders.sh). The password reaches the demo service in a private file
# (as root, one that only the service's user id may read), removed once read: on a command line
# every user of the machine could read it. The gorvath-ctl command reads it from a file of its own, private too, removed
# when the run ends. Everything this script starts runs tied to it (scripts/tied.sh): none of it
# outlives the script, even killed outright.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=root-only-folders.sh
source scripts/root-only-folders.sh

port=1200
advert_port=1280
build=""

usage_line="usage: $0 [--port N] [--advert-port N] [--build-dir DIR] [--help]"
show_help() {
    cat <<EOF
$usage_line
Builds the client, gorvath-ctl and the demo service in build-run/, starts the demo service on
127.0.0.1 and the client beside it; stops both when the client ends (docs/run-script.md).

  --port N         the demo service's port (default 1200); 0 picks a free one
  --advert-port N  the advertisement page's port (default 1280), which the client is built to
                   show
  --build-dir DIR  runs what is already built in DIR, and installs and builds nothing; the
                   client shows the page it was built for, and --advert-port 0 picks a free
                   port too
  -h, --help       prints this, and exits
EOF
}
usage() {
    echo "$usage_line" >&2
    echo "($0 --help says what each option does)" >&2
    exit 2
}
is_port() {
    [[ $1 =~ ^[0-9]{1,5}$ ]] && [ "$1" -le 65535 ]
}
while [ $# -gt 0 ]; do
    case "$1" in
    --port) [ $# -ge 2 ] && is_port "$2" || usage; port=$2; shift 2 ;;
    --advert-port) [ $# -ge 2 ] && is_port "$2" || usage; advert_port=$2; shift 2 ;;
    --build-dir) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    -h | --help) show_help; exit 0 ;;
    *) usage ;;
    esac
done

headless=""
if [ "$(id -u)" -eq 0 ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
    headless=1
fi

built_here=""
if [ -z "$build" ]; then
    if [ "$advert_port" -eq 0 ]; then
        echo "run: the client is built for the page's port: --advert-port 0 needs --build-dir" >&2
        exit 2
    fi
    built_here=1
    build="build-run"
    mkdir -p "$build"
fi
# The folder as it is now, checked and used from here on, wherever a link to it leads later.
build=$(realpath -e -- "$build")
require_root_only "builds or runs the programs and writes their log and screenshot" "$build" \
    contents
if [ -n "$built_here" ]; then
    # What building and running takes; the virtual display and VNC only where they are used.
    scripts/install-deps.sh ${headless:+--headless}
    # Only this build points the pane at the demo page; the product's address stays its own.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGV_BUILD_TESTS=OFF \
        -DADVERT_URL="http://127.0.0.1:$advert_port/pub.html" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target gorvath-client gorvath-demo-service gorvath-ctl
fi

# From here on, tied: whatever is started dies with this script. The user ids for the run are
# chosen before, where every process of the machine can be seen (scripts/headless.sh).
if [ -z "${GV_TIED:-}" ]; then
    if [ "$(id -u)" -eq 0 ] && [ -z "${GV_FRESH_IDS:-}" ]; then
        # The display's, the client's (scripts/headless.sh takes those two) and the demo
        # service's.
        GV_FRESH_IDS=$(scripts/fresh-ids.sh 3 | tr '\n' ' ')
        export GV_FRESH_IDS
    fi
    exec scripts/tied.sh scripts/run.sh --build-dir "$build" --port "$port" \
        --advert-port "$advert_port"
fi

# Private: the password file, removed once read. The copies of the programs that their own user
# ids run must be readable by them, and hold nothing private. Run by root, they vanish with this
# run however it ends, even killed outright (scripts/tied.sh).
work=$(mktemp -d)
stage=""
service_folder=""
ctl_folder=""
service=""
client=""
stopped=""
stop_all() {
    [ -z "$stopped" ] || return 0
    stopped=1
    trap '' INT TERM HUP
    local pid
    # The client first (headless.sh stops its own helpers in order), then the service.
    for pid in $client $service; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    [ -z "$stage" ] || rm -rf "$stage"
    # rm follows none of the links that the service's user id may have left there.
    [ -z "$service_folder" ] || rm -rf "$service_folder"
    [ -z "$ctl_folder" ] || rm -rf "$ctl_folder"
}
# shellcheck source=stop-on-signals.sh
source scripts/stop-on-signals.sh

# printf is built in: the password appears on no command line, not even for a moment.
password=$(head -c 9 /dev/urandom | base64 | tr -d '/+=' | cut -c1-10)
password_file=$work/password
service_program="$build/demo/gorvath-demo-service"
# How the demo service runs: as root, under a user id of its own with no groups, no
# capabilities (but for a port below those that any user may take), none to gain, and a bare
# environment; as another user, as that user.
as_service=()
if [ "$(id -u)" -eq 0 ]; then
    read -r display_id client_id service_id _ <<<"${GV_FRESH_IDS:-}"
    if ! [[ ${service_id:-} =~ ^[1-9][0-9]*$ ]] || [ "$service_id" = "${display_id:-}" ] ||
        [ "$service_id" = "${client_id:-}" ]; then
        echo "run: GV_FRESH_IDS must hold three different user ids (scripts/fresh-ids.sh 3)" >&2
        exit 2
    fi
    # The build may sit where the fresh user ids cannot read (under /root): they run copies of
    # the programs, which root keeps owning.
    stage=$(mktemp -d)
    chmod 755 "$stage"
    install -m 755 "$service_program" "$stage/"
    service_program="$stage/gorvath-demo-service"
    # Written while the folder is root's alone, then handed over: the password file is the
    # service's own, and nobody else's but root's.
    service_folder=$(mktemp -d)
    password_file=$service_folder/password
    (umask 077 && printf '%s\n' "$password" >"$password_file")
    chown "$service_id:$service_id" "$password_file"
    chown "$service_id:$service_id" "$service_folder"
    caps=(--inh-caps=-all --bounding-set=-all)
    unprivileged_ports=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
    if { [ "$port" -ne 0 ] && [ "$port" -lt "$unprivileged_ports" ]; } ||
        { [ "$advert_port" -ne 0 ] && [ "$advert_port" -lt "$unprivileged_ports" ]; }; then
        caps=(--inh-caps=-all,+net_bind_service --ambient-caps=-all,+net_bind_service
            --bounding-set=-all,+net_bind_service)
    fi
    service_env=(PATH=/usr/local/bin:/usr/bin:/bin)
    # TMPDIR is the run's own; the sanitizers' settings stay as a sanitizer build's tests set them.
    for name in LANG LANGUAGE LC_ALL LC_CTYPE LC_MESSAGES TZ TMPDIR ASAN_OPTIONS LSAN_OPTIONS \
        UBSAN_OPTIONS; do
        [ -z "${!name:-}" ] || service_env+=("$name=${!name}")
    done
    as_service=(setpriv "--reuid=$service_id" "--regid=$service_id" --clear-groups "${caps[@]}"
        --no-new-privs -- env -i "${service_env[@]}")
else
    (umask 077 && printf '%s\n' "$password" >"$password_file")
fi
# Beside the build, where it can be read from outside this run too. The log masks passwords.
log="$build/demo-service.log"
new_private_file "$log"
# From a folder that any user id may enter: the build's may be closed to its own.
(cd / && exec "${as_service[@]}" "$service_program" --port "$port" --advert-port "$advert_port" \
    --password-file "$password_file") >"$log" 2>&1 &
service=$!
for _ in $(seq 50); do
    grep -q '^listening on' "$log" && break
    if ! kill -0 "$service" 2>/dev/null; then
        cat "$log" >&2
        echo "The demo service did not start (is port $port or $advert_port taken?)." >&2
        exit 1
    fi
    sleep 0.1
done
# Read by now: the service says it listens only after reading it.
rm -f "$password_file"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
advert_port=$(sed -n 's|^advertisement page at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log")
if [ -z "$port" ]; then
    cat "$log" >&2
    echo "The demo service did not start listening." >&2
    exit 1
fi

echo "Demo service: address 127.0.0.1, port $port, password $password"
echo "(its advertisement page is on port $advert_port; its messages go to $log)"

# The command is pasted into another terminal, which does not see this run's own folder (as
# root, a file system that only the run's processes see): its password file sits beside the
# build, in a folder only this user can enter.
ctl="$build/src/ctl/gorvath-ctl"
if [ -x "$ctl" ]; then
    ctl_folder=$(mktemp -d "$build/ctl-password.XXXXXXXX")
    (umask 077 && printf '%s\n' "$password" >"$ctl_folder/password")
    echo "Try gorvath-ctl on it, from another terminal, while the client runs:"
    printf '  %q -s 127.0.0.1:%s --password-file %q status\n' "$ctl" "$port" \
        "$ctl_folder/password"
fi

client_program="$build/src/gorvath-client"
# The client looks for lang/ under its working folder: run it from here, or from its copy.
client_folder=$(pwd)
headless_options=(--screenshot "$build/window.png" --ready "$log" " http GET /pub.html ")
if [ "$(id -u)" -eq 0 ]; then
    # The client's user id runs a copy of the client, its pane's program and the language files
    # too.
    install -m 755 "$build/src/gorvath-client" "$build/src/gorvath-advert-pane" "$stage/"
    install -d -m 755 "$stage/lang"
    install -m 644 lang/* "$stage/lang/"
    client_program="$stage/gorvath-client"
    client_folder=$stage
    headless_options+=(--fresh-user)
    echo "Running as root: the client runs as a user of its own on a virtual display of its own," \
        "with the web engine's sandbox on, and the demo service as another user of its own."
fi

scripts=$(pwd)/scripts
cd "$client_folder"
if [ -n "$headless" ]; then
    "$scripts/headless.sh" "${headless_options[@]}" -- "$client_program" &
else
    "$client_program" &
fi
client=$!
# In the background and waited for, so that a signal is handled at once.
status=0
wait "$client" || status=$?
client=""
exit "$status"
