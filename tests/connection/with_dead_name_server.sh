#!/bin/sh
# Runs a test program in a mount namespace of its own, where /etc/resolv.conf names a name
# server on a loopback address (the test keeps a socket there that never answers) and
# /etc/hosts knows the few names the test connects to. Needs root; elsewhere it reports the
# test skipped (exit code 77).
set -eu

if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "skipped: a private /etc/resolv.conf needs root and mount namespaces"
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
GV_DEAD_NAME_SERVER=$name_server unshare --mount --propagation private sh -c '
    mount --bind "$1/resolv.conf" /etc/resolv.conf &&
    mount --bind "$1/hosts" /etc/hosts &&
    shift && exec "$@"' sh "$scratch" "$@"
