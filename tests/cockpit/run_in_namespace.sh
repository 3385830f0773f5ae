#!/bin/sh
# Runs a program of the Cockpit page's tests (harness.py) in namespaces of its own: a network
# with a loopback of its own, where cockpit-ws has port 9090 to itself; mounts, where the test's
# user, the tool under test and the page exist for it alone; and processes, so that whatever the
# test or Cockpit started ends with it. It needs root (CI runs as root); otherwise it reports the
# test skipped (exit code 77).
#   run_in_namespace.sh PROGRAM [ARGUMENTS...]
set -eu

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the page's tests make a user and namespaces of their own, which takes root"
    exit 77
fi
if [ ! -x /usr/lib/cockpit/cockpit-ws ] && [ ! -x /usr/libexec/cockpit-ws ]; then
    echo "skipped: cockpit-ws is not installed (scripts/install-deps.sh --tests installs it)"
    exit 77
fi
for program in /usr/bin/cockpit-bridge /usr/bin/dbus-daemon /usr/bin/chromium /usr/bin/chromedriver; do
    if [ ! -x "$program" ]; then
        echo "skipped: $program is not installed (scripts/install-deps.sh --tests installs it)"
        exit 77
    fi
done
if ! /usr/bin/python3 -c 'import selenium' 2>/dev/null; then
    echo "skipped: python3-selenium is not installed (scripts/install-deps.sh --tests installs it)"
    exit 77
fi

exec unshare --net --mount --propagation private --pid --fork --mount-proc -- \
    sh -c 'ip link set lo up && exec "$@"' run_in_namespace "$@"
