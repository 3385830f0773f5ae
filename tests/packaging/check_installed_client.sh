#!/usr/bin/env bash
# The installed client as a user types it in a terminal: the build installed into a scratch
# root as the package lays it out (DESTDIR, prefix /usr), then its client started from an empty
# folder and from one with language files of its own, and its window read over the
# accessibility bus (installed_client.py), on a virtual display and in a D-Bus session of its
# own.
#   check_installed_client.sh BUILD_DIR
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$1
# Debian's own Python, where the AT-SPI bindings are installed.
python=/usr/bin/python3

for tool in xvfb-run dbus-run-session "$python"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
        exit 77
    fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null ||
    [ ! -e /usr/share/dbus-1/services/org.a11y.Bus.service ]; then
    echo "SKIP: the accessibility bus or its Python bindings are missing" \
        "(scripts/install-deps.sh installs them)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
root=$work/root/usr
# The client alone: without the pane's program its pane stays blank, and no web engine starts
# to slow the reading down.
rm "$root/bin/gorvath-advert-pane"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON

dbus-run-session -- xvfb-run -a -s "-noreset -screen 0 1024x768x24" \
    "$python" "$here/installed_client.py" "$root/bin/gorvath-client" \
    "$root/share/gorvath-client" "$work"
