#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this project needs and the machine lacks:
# everything to build, run and test it, on Debian 12 (bookworm) and Debian 13 (trixie). Safe to
# run again: packages already present are left alone. On another release it installs nothing
# unless the release offers every package, and otherwise names in one message those it lacks.
#
#   scripts/install-deps.sh
set -euo pipefail

# Names without a release's version in them (clang, not clang-14), so that one list serves
# both releases: each gets its own default version.
packages=(
    # build
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libgl-dev
    qt6-declarative-dev binutils
    # tests, benchmarks, fuzzers, and the format and static checks of scripts/lint.sh
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-format clang-tidy
    time
    git
    # manual pages, and the package's checks (cpack reads the programs' libraries with file)
    scdoc dpkg-dev file desktop-file-utils appstream lintian
    # a display for machines without one, and the fonts the window is drawn with: DejaVu for
    # the Latin and Cyrillic languages, WenQuanYi Micro Hei for Chinese and Japanese
    xvfb xauth x11-utils xdotool fonts-dejavu-core fonts-wqy-microhei
    # ... shown over VNC and in a browser (noVNC), with a screenshot of the window
    x11vnc imagemagick novnc websockify
    # the client asks the X server who owns the pane's window; the start-up benchmark watches
    # the X server directly
    libxcb1-dev libxcb-res0-dev
    # a headless Wayland session with XWayland, where the client chooses X11 for its pane
    weston xwayland qt6-wayland
    # the window as a screen reader reads it: the accessibility bus, in a D-Bus session
    at-spi2-core dbus-daemon python3-pyatspi
    # the test command's run on the other Debian release, in a root of its own
    debootstrap debian-archive-keyring
    # gorvath-ctl keeps passwords in the desktop's keyring (libsecret), tested against a real
    # keyring daemon in a D-Bus session of its own; its tests use a terminal that script makes
    libsecret-1-dev gnome-keyring libsecret-tools bsdutils
    # a loopback of their own for the tests that hold a machine-wide port (a name server's)
    iproute2
    # the test command's compiler cache
    ccache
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

release="this system"
if [ -r /etc/os-release ]; then
    release=$(. /etc/os-release && echo "${PRETTY_NAME:-$ID}")
fi
if ! command -v apt-get >/dev/null; then
    echo "install-deps: $release has no apt-get; these Debian packages are missing:" >&2
    echo "  ${missing[*]}" >&2
    exit 1
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq

# apt-get stops at the first name it does not know; asking first names them all at once.
unknown=()
for package in "${missing[@]}"; do
    candidate=$(apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')
    if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
        unknown+=("$package")
    fi
done
if [ ${#unknown[@]} -gt 0 ]; then
    echo "install-deps: $release offers no installable package named:" >&2
    echo "  ${unknown[*]}" >&2
    echo "The project is set up for Debian 12 and 13; on another release, install these or what" >&2
    echo "replaces them by hand, then run this again. Nothing was installed." >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
