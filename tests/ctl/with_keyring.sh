#!/bin/sh
# Runs a test program in a D-Bus session of its own, where the desktop's keyring daemon
# (gnome-keyring) runs with a fresh keyring, unlocked, in a scratch home: the user's own keyring
# is neither read nor written. Where such a session cannot start, it reports the test skipped
# (exit code 77).
set -eu

for program in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "skipped: $program is not installed"
        exit 77
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The daemon makes the default keyring with the password it reads, unlocks it and stays until
# the session's bus goes away.
status=0
dbus-run-session -- sh -c '
    printf "a keyring password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    GV_PRIVATE_KEYRING=1 "$@"' sh "$@" || status=$?
exit "$status"
