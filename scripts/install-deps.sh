#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this project needs and the machine lacks:
# everything to build, run and test it. Safe to run again: packages already present are left
# alone.
#
#   scripts/install-deps.sh
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libgl-dev
    qt6-declarative-dev binutils
    # tests, benchmarks, fuzzers, and the format and static checks of scripts/lint.sh
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format clang-tidy
    time
    git
    # packaging checks
    dpkg-dev desktop-file-utils appstream
    # a display for machines without one, and the fonts the window is drawn with
    xvfb xauth x11-utils xdotool fonts-dejavu-core
    # ... shown over VNC and in a browser (noVNC), with a screenshot of the window
    x11vnc imagemagick novnc websockify
    # the start-up benchmark watches the X server directly
    libxcb1-dev
    # a headless Wayland session with XWayland, where the client chooses X11 for its pane
    weston xwayland qt6-wayland
    # the window as a screen reader reads it: the accessibility bus, in a D-Bus session
    at-spi2-core dbus-daemon python3-pyatspi
    # gorvath-ctl keeps passwords in the desktop's keyring (libsecret), tested against a real
    # keyring daemon in a D-Bus session of its own; its tests use a terminal that script makes
    libsecret-1-dev gnome-keyring libsecret-tools bsdutils
)
if [ $# -ne 0 ]; then
    echo "usage: $0" >&2
    exit 2
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
