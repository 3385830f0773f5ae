#!/usr/bin/env bash
# Installs, from Debian's packages, what this project needs and the machine lacks, on Debian 12
# (bookworm) and Debian 13 (trixie), in parts: each command asks for the parts it uses. Safe to
# run again: packages already present are left alone. On another release it installs nothing
# unless the release offers every package, and otherwise names in one message those it lacks.
#
#   scripts/install-deps.sh              # build the programs and the package, run them
#   scripts/install-deps.sh --headless   # ... and run the client without a display (VNC)
#   scripts/install-deps.sh --tests      # ... and everything the tests use
#   scripts/install-deps.sh --all        # ... and the slow parts: fuzzers, sanitizer build,
#                                        #     the other Debian release's root, benchmarks
set -euo pipefail

# Names without a release's version in them (clang, not clang-14), so that one list serves
# both releases: each gets its own default version.

# Building the client, gorvath-ctl, the demo service, the manual pages and the Debian package,
# and running them on a desktop.
build_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libgl-dev
    qt6-declarative-dev binutils
    # the client and its pane mark and read the pane's window on the X server; the start-up
    # benchmark watches the X server directly
    libxcb1-dev
    # gorvath-ctl keeps passwords in the desktop's keyring (libsecret)
    libsecret-1-dev
    # manual pages (dated by the changelog), and the package (cpack reads the programs'
    # libraries with file and dpkg-shlibdeps)
    scdoc dpkg-dev file
    # the fonts the window is drawn with: DejaVu for the Latin and Cyrillic languages,
    # WenQuanYi Micro Hei for Chinese and Japanese
    fonts-dejavu-core fonts-wqy-microhei
    # the package holds the Ansible collection, built by ansible-galaxy (with distlib, which
    # lists its files in sorted order); the tests run it with the same ansible-core
    ansible-core python3-distlib
)
# The client on a virtual display, shown over VNC and in a browser (noVNC), with a screenshot
# of its window: scripts/run.sh without a display or as root, and the tests.
headless_packages=(
    xvfb xauth x11-utils xdotool x11vnc imagemagick novnc websockify
)
# The tests and the format and static checks of scripts/lint.sh.
test_packages=(
    libgtest-dev libgmock-dev clang-format clang-tidy git
    # clang++, whose preprocessor lists what each source reads for lint's cache (lint-keys.py)
    clang
    # the package's checks
    desktop-file-utils appstream lintian
    # a headless Wayland session with XWayland, where the client chooses X11 for its pane
    weston xwayland qt6-wayland
    # the window as a screen reader reads it: the accessibility bus, in a D-Bus session (the
    # Cockpit page's tests start a system bus and a session bus with dbus-daemon too)
    at-spi2-core dbus-daemon python3-pyatspi
    # gorvath-ctl against a real keyring daemon in a D-Bus session of its own, and on a
    # terminal that script makes
    gnome-keyring libsecret-tools bsdutils
    # its metrics are judged by promtool and served by a real node_exporter in the tests
    prometheus prometheus-node-exporter
    # watch --listen is scraped by curl and by a real Prometheus (above); the shipped units
    # are checked by systemd-analyze and systemd-sysusers, the Icinga 2 command by icinga2,
    # the dashboard by a Python checker
    curl systemd icinga2-bin python3
    # a loopback of their own for the tests that hold a machine-wide port (a name server's)
    iproute2
    # the Ansible collection's Python held to ansible-test's pep8 settings, which its own
    # sanity test would install with pip
    python3-pycodestyle
    # the test command's compiler cache
    ccache
    # the Cockpit page: a real cockpit-ws and its bridge, with Cockpit's own pages (the login
    # page, the shell, base1/cockpit.js), and Debian's Chromium driven over WebDriver
    cockpit-ws cockpit-bridge cockpit-system chromium chromium-driver python3-selenium
)
# The slow parts: the fuzzers and the sanitizer build (clang's runtimes), the test command's
# run on the other Debian release in a root of its own, and the benchmarks.
slow_packages=(
    libclang-rt-dev
    debootstrap debian-archive-keyring
    libbenchmark-dev time
)

usage() {
    echo "usage: $0 [--headless] [--tests] [--all]" >&2
    exit 2
}
packages=("${build_packages[@]}")
headless="" tests="" slow=""
for argument; do
    case "$argument" in
    --headless) headless=1 ;;
    --tests) headless=1 tests=1 ;;
    --all) headless=1 tests=1 slow=1 ;;
    *) usage ;;
    esac
done
[ -z "$headless" ] || packages+=("${headless_packages[@]}")
[ -z "$tests" ] || packages+=("${test_packages[@]}")
[ -z "$slow" ] || packages+=("${slow_packages[@]}")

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
