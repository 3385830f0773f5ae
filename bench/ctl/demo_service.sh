# Sourced by the gorvath-ctl benchmarks: the demo service on loopback, taught to hold every
# connection of a benchmark's run at once. Every benchmark starts it here, so that an option the
# demo service needs for that is added in one place.
#
#   start_demo_service BUILD WORK CONNECTIONS [taskset -c CORES]
# starts it with the password file WORK/password (written here) and sets demo_pid and
# demo_port; stop_demo_service ends it.

start_demo_service() {
    local build=$1 work=$2 connections=$3
    shift 3
    printf 'bench password\n' >"$work/password"
    chmod 600 "$work/password"
    "$@" "$build/demo/gorvath-demo-service" --password-file "$work/password" --port 0 \
        --advert-port 0 --max-connections "$connections" \
        --max-connections-per-peer "$connections" >"$work/demo.log" 2>&1 &
    demo_pid=$!
    demo_port=
    for _ in $(seq 100); do
        demo_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/demo.log")
        [ -n "$demo_port" ] && return 0
        sleep 0.1
    done
    echo "the demo service did not start:" >&2
    cat "$work/demo.log" >&2
    return 1
}

stop_demo_service() {
    if [ -n "${demo_pid:-}" ]; then
        kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
        demo_pid=
    fi
    return 0
}
