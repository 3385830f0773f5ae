#!/bin/sh
# Runs a test program in a mount namespace of its own, where /dev/log is a file that the test
# binds its own datagram socket over (GV_PRIVATE_LOG says so): what the programs it starts send
# to the system log reaches the test alone, and the machine's log sees none of it. Where /dev/log
# is missing or a link (a container, a journal that is not running), /dev becomes an overlay
# that only this namespace sees. Needs root; elsewhere it reports the test skipped (exit code 77).
set -eu

if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "skipped: a private /dev/log needs root and a mount namespace"
    exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Its exit status is the script's (set -e), and the scratch folder goes on exit either way.
GV_PRIVATE_LOG=1 unshare --mount --propagation private sh -c '
    if [ -L /dev/log ] || [ ! -S /dev/log ]; then
        mount -t tmpfs tmpfs "$1" &&
        mkdir "$1/upper" "$1/work" &&
        mount -t overlay overlay -o "lowerdir=/dev,upperdir=$1/upper,workdir=$1/work" /dev &&
        rm -f /dev/log &&
        : >/dev/log
    fi &&
    shift && exec "$@"' sh "$scratch" "$@"
