#!/bin/sh
# Runs a test program in a mount namespace of its own, where /etc/resolv.conf names a name
# server on a loopback address (the test keeps a socket there that never answers) and
# /etc/hosts knows the few names the test connects to, and in a network namespace of its own,
# whose loopback holds that name server's port for this test alone: tests that run beside it
# keep theirs. Needs root; elsewhere it reports the test skipped (exit code 77).
set -eu

if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net true 2>/dev/null; then
    echo "skipped: a private /etc/resolv.conf and loopback need root and mount and network namespaces"
    exit 77
fi
if ! command -v ip >/dev/null 2>&1; then
    echo "skipped: ip is missing (scripts/install-deps.sh installs it)"
    exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
name_server=127.0.0.77
# Each try waits 30 s, so a lookup hangs far longer than any test waits.
printf 'nameserver %s\noptions timeout:30 attempts:2\n' "$name_server" >"$scratch/resolv.conf"
printf '127.0.0.1 localhost\n127.0.0.1 service.test\n127.0.0.1 xn--bcher-kva.test\n' \
    >"$scratch/hosts"

# Its exit status is the script's (set -e), and the scratch folder goes on exit either way.
GV_DEAD_NAME_SERVER=$name_server unshare --mount --net --propagation private sh -c '
    ip link set lo up &&
    mount --bind "$1/resolv.conf" /etc/resolv.conf &&
    mount --bind "$1/hosts" /etc/hosts &&
    shift && exec "$@"' sh "$scratch" "$@"
