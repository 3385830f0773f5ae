#!/bin/sh
# Runs a test program in a D-Bus session of its own, where the desktop's keyring daemon
# (gnome-keyring) runs with a fresh keyring, unlocked, in a scratch home: the user's own keyring
# is neither read nor written. Where such a session cannot start, it reports the test skipped
# (exit code 77). GV_KEYRING picks the keyring's state:
#   unlocked  (the default) as above;
#   locked    the same keyring, locked once it is made;
#   none      no keyring runs, though the bus could start one on request.
# The test reads the state from GV_PRIVATE_KEYRING.
set -eu

for program in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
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
export GV_PRIVATE_KEYRING="${GV_KEYRING:-unlocked}"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The daemon makes the default keyring with the password it reads, unlocks it and stays until
# the session's bus goes away. It takes its name on the bus a moment after it starts: until
# then, a call to the keyring would start a second daemon, with no keyring in it.
status=0
dbus-run-session -- sh -c '
    if [ "$GV_PRIVATE_KEYRING" != none ]; then
        printf "a keyring password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        tries=0
        until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true; do
            tries=$((tries + 1))
            [ $tries -lt 100 ] || { echo "the keyring daemon did not start" >&2; exit 1; }
            sleep 0.05
        done
    fi
    if [ "$GV_PRIVATE_KEYRING" = locked ]; then
        dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
            org.freedesktop.Secret.Service.Lock \
            array:objpath:/org/freedesktop/secrets/collection/login >/dev/null
    fi
    "$@"' sh "$@" || status=$?
exit "$status"
