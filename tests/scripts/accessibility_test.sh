#!/usr/bin/env bash
# The real client as a screen reader reads it over the accessibility bus (AT-SPI), in both
# shipped languages (atspi_window.py), on a virtual display and in a D-Bus session of its own,
# so that nothing of a desktop session this may run inside is touched.
#
#   accessibility_test.sh CLIENT LANGUAGE_FOLDER
set -euo pipefail

here=$(dirname "$(realpath "$0")")
client=$(realpath "$1")
languages=$(realpath "$2")
# Debian's own Python, where the AT-SPI bindings are installed; another python3 may come first
# on the PATH.
python=/usr/bin/python3

for tool in xvfb-run dbus-run-session "$python"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
        exit 77
    fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: the AT-SPI bindings for Python are missing (scripts/install-deps.sh installs them)"
    exit 77
fi
if [ ! -e /usr/share/dbus-1/services/org.a11y.Bus.service ]; then
    echo "SKIP: the accessibility bus is missing (scripts/install-deps.sh installs it)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder"
cp -r "$languages" "$work/folder/lang"
# The client alone, without the advertisement pane's program beside it: the pane stays blank,
# and no web engine starts to slow the reading down.
cp "$client" "$work/folder/gorvath-client"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON

dbus-run-session -- xvfb-run -a -s "-noreset -screen 0 1024x768x24" \
    "$python" "$here/atspi_window.py" "$work/folder/gorvath-client" "$work"
