#!/bin/sh
# Runs a test program in a network namespace of its own, whose loopback holds, beside 127.0.0.1
# and ::1, two IPv4 addresses (two more peers), three addresses of one IPv6 /64 and one of
# another: the demo service's tests of what tells peers apart, wherever the machine has no such
# addresses. As root in a namespace of root's; as another user in a user namespace of theirs,
# where they are root. Where neither can be made, it reports the test skipped (exit code 77).
# The program finds GV_MORE_PEERS=1 in its environment, and fails where the addresses are
# missing rather than skipping.
set -eu

namespace="unshare --net"
[ "$(id -u)" -eq 0 ] || namespace="unshare --user --map-root-user --net"
if ! $namespace true 2>/dev/null; then
    echo "skipped: no network namespace can be made here"
    exit 77
fi
if ! command -v ip >/dev/null 2>&1; then
    echo "skipped: ip is missing (scripts/install-deps.sh installs it)"
    exit 77
fi

# Documentation ranges: nothing outside the namespace is reached through them. IPv6 only where
# the kernel has it on loopback; the test of a /64 says so where it has not.
GV_MORE_PEERS=1 exec $namespace sh -c '
    ip link set lo up &&
    ip addr add 192.0.2.10/32 dev lo &&
    ip addr add 198.51.100.10/32 dev lo || exit 1
    if [ "$(cat /proc/sys/net/ipv6/conf/lo/disable_ipv6 2>/dev/null)" = 0 ]; then
        for address in 2001:db8:1::1 2001:db8:1::2 2001:db8:1::3 2001:db8:2::1; do
            ip -6 addr add "$address/64" dev lo nodad || exit 1
        done
    fi
    exec "$@"' sh "$@"
